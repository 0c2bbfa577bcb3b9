#pragma once

// Pieces the robustness tests share: the editor held as a host holds it, and the parameter values
// the audio thread reads (rawParameterValues).
#include "ParameterAccess.h"
#include "PluginProcessor.h"

#include <memory>

// The editor as a host holds it: created through the processor, and announced to it before the
// host deletes it.
class HostedEditor
{
public:
    explicit HostedEditor(juce::AudioProcessor& p) : processor(p), editor(p.createEditorIfNeeded())
    {
    }

    ~HostedEditor() { processor.editorBeingDeleted(editor.get()); }

    juce::AudioProcessorEditor* get() const { return editor.get(); }

private:
    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
