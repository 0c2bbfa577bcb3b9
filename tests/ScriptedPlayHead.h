#pragma once

// The one stand-in for a host's play head in the tests and benchmarks: it reports the transport
// that the test scripts for the next block, and can move a playing transport on by a block.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// What the host's transport reports for one block; every field may be missing, as with real hosts.
struct HostFrame
{
    bool hasPosition = true;
    std::optional<double> bpm;
    bool playing = false;
    std::optional<double> ppq;
};

inline HostFrame playingAt(double bpm, double ppq)
{
    return {true, bpm, true, ppq};
}

inline HostFrame stoppedAt(double bpm, double ppq)
{
    return {true, bpm, false, ppq};
}

inline HostFrame noPosition()
{
    return {false, std::nullopt, false, std::nullopt};
}

class ScriptedPlayHead final : public juce::AudioPlayHead
{
public:
    HostFrame frame;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!frame.hasPosition)
            return {};
        PositionInfo info;
        if (frame.bpm.has_value())
            info.setBpm(*frame.bpm);
        info.setIsPlaying(frame.playing);
        if (frame.ppq.has_value())
            info.setPpqPosition(*frame.ppq);
        return info;
    }

    // Moves a playing transport on by a block at its tempo, as a host's rolling session does; a
    // stopped one, or one without tempo or position, stays where it is.
    void advance(int numSamples, double sampleRate)
    {
        if (frame.playing && frame.bpm.has_value() && frame.ppq.has_value())
            *frame.ppq += static_cast<double>(numSamples) * *frame.bpm / (60.0 * sampleRate);
    }
};
