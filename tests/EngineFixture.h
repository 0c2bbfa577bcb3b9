#pragma once

// Shared helpers of the engine tests: a processor harness with a scripted play head, and an
// independent step-by-step model of the per-sample loop that the processor's output is compared
// against bit for bit.

#include "ParameterAccess.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "PumpCurve.h"
#include "ScriptedPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace engine_test
{

// Names a parameterised test after its case's name field.
inline constexpr auto caseName = [](const auto& testInfo)
{ return std::string(testInfo.param.name); };

inline juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioChannelSet& in,
                                                  const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

inline juce::AudioChannelSet channelSetOf(int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

// Keeps the compiler from folding the exponential at build time with a different rounding than
// the run-time library the processor uses.
inline float smoothingCoeffFor(double sampleRate)
{
    volatile float rate = static_cast<float>(sampleRate);
    return 1.0f - ::expf(-1.0f / (rate * 0.002f));
}

// Cycle position for a host position in quarter notes: the fractional part of the cycle count.
inline double cyclePositionOf(double ppq, double beats)
{
    const double x = ppq / beats;
    double p = x - std::trunc(x);
    if (p < 0.0)
        p += 1.0;
    return p;
}

inline double incrementFor(double bpm, double beats, double sampleRate)
{
    return bpm / (beats * (sampleRate * 60.0));
}

// The phase after n samples: one addition per sample, one wrap at most.
inline double advancePhase(double p, double inc, int numSamples)
{
    for (int j = 0; j < numSamples; ++j)
    {
        p += inc;
        if (p >= 1.0)
            p -= 1.0;
    }
    return p;
}

// A test signal with different content and level per channel.
inline juce::AudioBuffer<float> makeSignal(int numChannels, int numSamples, int startSample = 0)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int j = 0; j < numSamples; ++j)
        {
            const double t = static_cast<double>(startSample + j);
            // Channels beyond the first two are louder, so a peak taken from a channel that is
            // not processed shows up in the slice levels.
            const double amplitude = 0.5 + 0.6 * ch;
            buffer.setSample(ch, j,
                             static_cast<float>(amplitude * std::sin(t * (0.013 + 0.007 * ch))));
        }
    return buffer;
}

inline juce::AudioBuffer<float> makeConstant(int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), value, numSamples);
    return buffer;
}

// Builds a processor the way the framework's standalone application wrapper does.
inline std::unique_ptr<TidemarkAudioProcessor> makeStandaloneProcessor()
{
    struct ResetWrapperType
    {
        ~ResetWrapperType()
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin(
                juce::AudioProcessor::wrapperType_Undefined);
        }
    } reset;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    return std::make_unique<TidemarkAudioProcessor>();
}

// A processor with a play head, prepared for a given layout and sample rate.
struct EngineHarness
{
    std::unique_ptr<TidemarkAudioProcessor> owned;
    TidemarkAudioProcessor& processor;
    ScriptedPlayHead playHead;
    juce::MidiBuffer midi;

    explicit EngineHarness(int numChannels = 2, double sampleRate = 48000.0)
        : EngineHarness(std::make_unique<TidemarkAudioProcessor>(), numChannels, sampleRate)
    {
    }

    EngineHarness(std::unique_ptr<TidemarkAudioProcessor> p, int numChannels, double sampleRate)
        : owned(std::move(p)), processor(*owned)
    {
        const auto set = channelSetOf(numChannels);
        processor.setBusesLayout(layoutOf(set, set));
        processor.prepareToPlay(sampleRate, 512);
        processor.setPlayHead(&playHead);
    }

    void process(juce::AudioBuffer<float>& buffer) { processor.processBlock(buffer, midi); }

    void process(juce::AudioBuffer<float>& buffer, const HostFrame& frame)
    {
        playHead.frame = frame;
        process(buffer);
    }

    // Renders a stereo block of the test signal (from a sample offset into it) and returns it.
    juce::AudioBuffer<float> processSignal(int numSamples, const HostFrame& frame,
                                           int startSample = 0)
    {
        auto buffer = makeSignal(2, numSamples, startSample);
        process(buffer, frame);
        return buffer;
    }

    // Renders a stereo block at a constant level and returns it; without a frame the play head
    // stays as it is (or absent).
    juce::AudioBuffer<float> processConstant(int numSamples, float value)
    {
        auto buffer = makeConstant(2, numSamples, value);
        process(buffer);
        return buffer;
    }

    juce::AudioBuffer<float> processConstant(int numSamples, float value, const HostFrame& frame)
    {
        playHead.frame = frame;
        return processConstant(numSamples, value);
    }

    // Runs an empty block: only the transport is read and the display data published.
    void processEmpty(const HostFrame& frame)
    {
        juce::AudioBuffer<float> empty(2, 0);
        process(empty, frame);
    }

    void set(const juce::String& id, float plainValue) { setParameter(processor, id, plainValue); }
};

// The processor's per-sample loop written out again, one rounding per step, so that a test can
// demand the exact same samples, slice peaks and end state.
struct ReferenceLoop
{
    double phase = 0.0;
    float gain = 1.0f;
    float coeff = 0.0f;
    int bin = 0;
    float peakOut = 0.0f;
    float peakIn = 0.0f;
    std::array<float, kNumBins> outPeaks{};
    std::array<float, kNumBins> inPeaks{};

    explicit ReferenceLoop(double sampleRate) : coeff(smoothingCoeffFor(sampleRate)) {}

    struct Block
    {
        double startPhase;
        double inc;
        float depth;
        CurveConstants curve;
        bool on;
    };

    void run(juce::AudioBuffer<float>& buffer, int numProcessed, const Block& block)
    {
        double p = block.startPhase;
        for (int j = 0; j < buffer.getNumSamples(); ++j)
        {
            const float target =
                block.on ? pumpCurve(static_cast<float>(p), block.depth, block.curve) : 1.0f;
            const float difference = target - gain;
            const float step = difference * coeff;
            gain = gain + step;

            float sampleIn = 0.0f;
            float sampleOut = 0.0f;
            for (int ch = 0; ch < numProcessed; ++ch)
            {
                const float x = buffer.getSample(ch, j);
                const float y = gain * x;
                buffer.setSample(ch, j, y);
                sampleIn = std::max(sampleIn, std::fabs(x));
                sampleOut = std::max(sampleOut, std::fabs(y));
            }

            const int b = std::min(static_cast<int>(p * kNumBins), kNumBins - 1);
            if (b != bin)
            {
                outPeaks[static_cast<size_t>(bin)] = peakOut;
                inPeaks[static_cast<size_t>(bin)] = peakIn;
                bin = b;
                peakOut = sampleOut;
                peakIn = sampleIn;
            }
            else
            {
                peakOut = std::max(peakOut, sampleOut);
                peakIn = std::max(peakIn, sampleIn);
            }

            p += block.inc;
            if (p >= 1.0)
                p -= 1.0;
        }
        phase = p;
        for (int ch = numProcessed; ch < buffer.getNumChannels(); ++ch)
            buffer.clear(ch, 0, buffer.getNumSamples());
    }
};

// The processor's current parameter snapshot as the reference loop needs it.
inline ReferenceLoop::Block referenceBlockFor(TidemarkAudioProcessor& processor, double startPhase,
                                              double bpm, double sampleRate)
{
    const float rate = rawValue(processor, ParamId::kRate);
    const double beats = kBeatsPerCycle[static_cast<size_t>(rate)];
    return {startPhase, incrementFor(bpm, beats, sampleRate), rawValue(processor, ParamId::kDepth),
            makeCurveConstants(rawValue(processor, ParamId::kAttack),
                               rawValue(processor, ParamId::kRelease),
                               rawValue(processor, ParamId::kShape)),
            rawValue(processor, ParamId::kOn) >= 0.5f};
}

} // namespace engine_test
