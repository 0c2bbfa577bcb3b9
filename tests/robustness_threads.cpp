// The audio thread renders without pause while the message thread does what a user and a host do
// from the main thread: opens, paints and closes the window, moves parameters with gestures, saves
// and restores the state, and now and then re-initialises the plug-in. Built with ThreadSanitizer
// this is the check that the display data, the parameters and the restoring flag cross between
// the threads without a data race.

#include "GuiTestSupport.h"
#include "PluginProcessor.h"
#include "RobustnessSupport.h"
#include "ScriptedPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
// Enough rounds for every kind of step to meet the audio thread many times; a few seconds even
// under ThreadSanitizer.
constexpr int kRounds = 60;
constexpr int kBlockSize = 256;

// The transport rolls on at a tempo that climbs a little every block and starts again from 60.
double nextTempo(double bpm)
{
    return bpm >= 180.0 ? 60.0 : bpm + 0.5;
}

// Renders blocks back to back under the processor's callback lock, as a plug-in client does,
// and counts what comes out wrong. Failures are counted rather than asserted here, so that the
// test framework is used from the main thread only.
class AudioThread
{
public:
    explicit AudioThread(juce::AudioProcessor& p) : processor(p)
    {
        transport.frame = playingAt(120.0, 0.0);
        processor.setPlayHead(&transport);
        thread = std::thread([this] { run(); });
    }

    ~AudioThread()
    {
        stop.store(true);
        thread.join();
        processor.setPlayHead(nullptr);
    }

    int blocksDone() const { return blocks.load(); }
    int badSamplesSeen() const { return badSamples.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, kBlockSize);
        juce::MidiBuffer midi;
        int blockIndex = 0;
        while (!stop.load())
        {
            fillInput(buffer, blockIndex++);
            {
                const juce::ScopedLock lock(processor.getCallbackLock());
                transport.advance(kBlockSize, processor.getSampleRate());
                transport.frame.bpm = nextTempo(*transport.frame.bpm);
                processor.processBlock(buffer, midi);
            }
            countBadSamples(buffer);
            blocks.fetch_add(1);
            // A real device leaves the lock free between callbacks; a short gap is enough here.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    static void fillInput(juce::AudioBuffer<float>& buffer, int blockIndex)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int j = 0; j < buffer.getNumSamples(); ++j)
                buffer.setSample(
                    ch, j, static_cast<float>(std::sin(0.01 * (blockIndex * kBlockSize + j) + ch)));
    }

    void countBadSamples(const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int j = 0; j < buffer.getNumSamples(); ++j)
                if (!(std::abs(buffer.getSample(ch, j)) <= 1.0f))
                    badSamples.fetch_add(1);
    }

    juce::AudioProcessor& processor;
    ScriptedPlayHead transport; // touched by the audio thread only
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> badSamples{0};
    std::thread thread;
};

//==============================================================================
// A drag of one control: a gesture around a few value changes, as the editor's attachments send.
void dragParameter(juce::AudioProcessorParameter& param, juce::Random& rng)
{
    param.beginChangeGesture();
    for (int step = 0; step < 4; ++step)
        param.setValueNotifyingHost(rng.nextFloat());
    param.endChangeGesture();
}

// Re-initialisation as a host does it: never while a block is being rendered.
void reinitialise(juce::AudioProcessor& processor, double sampleRate)
{
    const juce::ScopedLock lock(processor.getCallbackLock());
    processor.setRateAndBufferSizeDetails(sampleRate, kBlockSize);
    processor.prepareToPlay(sampleRate, kBlockSize);
}

//==============================================================================
TEST(MessageAndAudioThreads, RunTogetherWithoutRaces)
{
    std::unique_ptr<juce::AudioProcessor> processor{createPluginFilter()};
    auto& tidemark = dynamic_cast<TidemarkAudioProcessor&>(*processor);
    reinitialise(*processor, 48000.0);

    juce::Random rng(7);
    juce::MemoryBlock state;
    std::unique_ptr<HostedEditor> editor;

    AudioThread audio(*processor);
    while (audio.blocksDone() == 0)
        std::this_thread::yield();

    for (int round = 0; round < kRounds; ++round)
    {
        if (editor == nullptr)
            editor = std::make_unique<HostedEditor>(*processor);
        const auto snapshot =
            editor->get()->createComponentSnapshot(editor->get()->getLocalBounds());
        EXPECT_TRUE(snapshot.isValid());

        auto& params = processor->getParameters();
        dragParameter(*params[rng.nextInt(params.size())], rng);
        gui_test::pumpMessages(2);

        // Restoring a state saved some rounds ago moves parameters, and with them the open
        // editor's controls, while the restoring flag is up.
        if (round % 5 == 0)
            processor->getStateInformation(state);
        else if (round % 3 == 0)
            processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        if (round % 20 == 19)
            reinitialise(*processor, round % 40 == 19 ? 44100.0 : 96000.0);
        if (round % 4 == 3)
            editor.reset();
    }
    editor.reset();

    EXPECT_EQ(audio.badSamplesSeen(), 0);
    EXPECT_FALSE(tidemark.restoringState.load());
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
