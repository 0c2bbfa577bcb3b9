// Feeds arbitrary bytes to the processor as a saved state, as a host restoring a damaged or
// foreign session does. Whatever the bytes: nothing crashes, every parameter stays inside its
// range, the state saved afterwards restores to the same parameter values in a new instance, and
// a block of finite audio comes out finite and no louder than it went in.

#include "PluginProcessor.h"
#include "RobustnessSupport.h"
#include "ScriptedPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
constexpr int kBlockSize = 512;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "state fuzzer: %s\n", what);
    std::abort();
}

void checkParametersInRange(TidemarkAudioProcessor& processor)
{
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
        {
            const auto& range = ranged->getNormalisableRange();
            const float raw = rawValue(processor, ranged->getParameterID());
            if (!(raw >= range.start && raw <= range.end))
                fail("a parameter left its range");
        }
}

void checkSavedStateRestores(TidemarkAudioProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    TidemarkAudioProcessor other;
    other.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    if (rawParameterValues(other) != rawParameterValues(processor))
        fail("the saved state does not restore to the same parameter values");
}

void checkProcessing(TidemarkAudioProcessor& processor)
{
    ScriptedPlayHead transport;
    transport.frame = playingAt(128.0, 3.25);
    processor.setPlayHead(&transport);
    processor.prepareToPlay(48000.0, kBlockSize);

    juce::AudioBuffer<float> buffer(2, kBlockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < kBlockSize; ++j)
            buffer.setSample(ch, j, static_cast<float>(std::sin(0.05 * j + ch)));
    const juce::AudioBuffer<float> input(buffer);

    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    processor.setPlayHead(nullptr);

    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < kBlockSize; ++j)
            if (!(std::abs(buffer.getSample(ch, j)) <= std::abs(input.getSample(ch, j))))
                fail("the output is not finite or louder than the input");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parameter tree's timer needs a message manager. It is never shut down: the fuzzer ends
    // the process from wherever it stops, after static destructors the framework relies on.
    static const auto* gui = new juce::ScopedJuceInitialiser_GUI;
    juce::ignoreUnused(gui);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;

    TidemarkAudioProcessor processor;
    processor.setStateInformation(data, static_cast<int>(size));
    if (processor.restoringState.load())
        fail("the restoring flag stayed set");

    checkParametersInRange(processor);
    checkSavedStateRestores(processor);
    checkProcessing(processor);
    return 0;
}
