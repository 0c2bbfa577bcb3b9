#pragma once

#include "PluginProcessor.h"

// Placeholder window until the real editor lands.
class TidemarkAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit TidemarkAudioProcessorEditor(TidemarkAudioProcessor& p) : AudioProcessorEditor(p)
    {
        setSize(629, 435);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
};
