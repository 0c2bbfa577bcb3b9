#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Reading a saved state: what a host hands back may come from a damaged or foreign session, so
// the bytes are checked before the framework's XML reader sees them and again before their values
// reach the parameters.
namespace SavedState
{
// The tree to give the parameters' replaceState for the bytes of a saved state, or nothing when
// the bytes are not a state of these parameters (the caller then leaves everything as it is). The
// tree holds every parameter: the ones the bytes do not name keep their current values.
std::optional<juce::ValueTree> treeToApply(const void* data, int sizeInBytes,
                                           const juce::AudioProcessorValueTreeState& parameters);
} // namespace SavedState
