#pragma once

// Setting and reading the processor's parameters by ID from a test, as a host does.
#include "PluginProcessor.h"

#include <vector>

// Sets a parameter as a host or a widget attachment does: the plain value goes in through the
// parameter's normalised value (snapped to its interval), and the host is told.
inline void setParameter(TidemarkAudioProcessor& processor, const juce::String& id,
                         float plainValue)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

// The raw value the audio thread reads.
inline float rawValue(const TidemarkAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

// Every raw value, in the processor's parameter order.
inline std::vector<float> rawParameterValues(const TidemarkAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            values.push_back(rawValue(processor, ranged->getParameterID()));
    return values;
}
