#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Live picture of one pump cycle: quarter grid, per-slice levels, the gain curve and, while the
// host plays, the playhead. It draws from the processor's published data and caches nothing.
class PumpView final : public juce::Component, private juce::Timer
{
public:
    explicit PumpView(TidemarkAudioProcessor& processor);
    ~PumpView() override;

    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override;

    TidemarkAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PumpView)
};
