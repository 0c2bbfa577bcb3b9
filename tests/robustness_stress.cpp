// Long random sessions in the manner of the common plug-in validators: new automation, a new block
// size and a new transport on every block; sample rate and channel layout change between sessions,
// with prepareToPlay in between; the state is saved and restored and the editor opened and closed
// along the way. Whatever a session does, the output must stay finite and never get louder than
// the input. Every session is seeded, so a failing seed replays exactly.

#include "GuiTestSupport.h"
#include "PluginProcessor.h"
#include "RobustnessSupport.h"
#include "ScriptedPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr double kSampleRates[] = {22050.0, 32000.0, 44100.0,  48000.0,
                                   88200.0, 96000.0, 176400.0, 192000.0};
constexpr int kMaxBlockSizes[] = {1, 64, 512, 1000, 4096};
constexpr int kSessionsPerSeed = 12;
constexpr int kBlocksPerSession = 40;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool chance(juce::Random& rng, float probability)
{
    return rng.nextFloat() < probability;
}

template <typename T, size_t N> T pick(juce::Random& rng, const T (&values)[N])
{
    return values[static_cast<size_t>(rng.nextInt(static_cast<int>(N)))];
}

//==============================================================================
// A host transport that mostly behaves (plays on, loops, changes tempo, stops) and sometimes
// leaves fields out or sends values a broken host might send; its play head reports each block.
class RandomTransport
{
public:
    ScriptedPlayHead playHead;

    void nextBlock(juce::Random& rng, int numSamples, double sampleRate)
    {
        changeState(rng);
        playHead.frame = describe(rng);
        if (playing)
            ppq += static_cast<double>(numSamples) * bpm / (60.0 * sampleRate);
    }

private:
    void changeState(juce::Random& rng)
    {
        if (chance(rng, 0.1f))
            playing = !playing;
        if (chance(rng, 0.1f))
            bpm = 20.0 + 280.0 * rng.nextDouble();
        if (chance(rng, 0.05f))
            ppq = 64.0 * rng.nextDouble() - 8.0; // a loop jump, sometimes to before the song start
    }

    HostFrame describe(juce::Random& rng) const
    {
        if (chance(rng, 0.05f))
            return noPosition();

        HostFrame frame;
        frame.playing = playing;
        if (!chance(rng, 0.05f))
            frame.bpm = chance(rng, 0.03f) ? pick(rng, kBrokenTempos) : bpm;
        if (!chance(rng, 0.05f))
            frame.ppq = chance(rng, 0.03f) ? pick(rng, kBrokenPositions) : ppq;
        return frame;
    }

    static constexpr double kBrokenTempos[] = {0.0, -120.0, kNaN, kInf, -kInf, 1.0e-9, 1.0e9};
    static constexpr double kBrokenPositions[] = {kNaN, kInf, -kInf, -1.0e15, 1.0e15, -0.0};

    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;
};

//==============================================================================
// Finite input of the kinds hosts deliver: music-like, noise, DC, silence, very loud, denormal.
void fillRandomInput(juce::Random& rng, juce::AudioBuffer<float>& buffer)
{
    const int kind = rng.nextInt(6);
    const float level = kind == 4 ? 1.0e30f : kind == 5 ? 1.0e-40f : 1.0f;
    const double step = 0.001 + 0.2 * rng.nextDouble();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int j = 0; j < buffer.getNumSamples(); ++j)
        {
            float x = 0.0f;
            if (kind == 0)
                x = static_cast<float>(std::sin(step * (j + 17 * ch)));
            else if (kind == 1 || kind == 4 || kind == 5)
                x = 2.0f * rng.nextFloat() - 1.0f;
            else if (kind == 2)
                x = ch == 0 ? 0.7f : -0.7f;
            buffer.setSample(ch, j, level * x);
        }
}

// Host automation: each parameter moves with even odds, often to an end of its range.
void automateParameters(juce::Random& rng, juce::AudioProcessor& processor)
{
    for (auto* param : processor.getParameters())
    {
        if (!chance(rng, 0.5f))
            continue;
        const int kind = rng.nextInt(5);
        param->setValueNotifyingHost(kind == 0 ? 0.0f : kind == 1 ? 1.0f : rng.nextFloat());
    }
}

::testing::AssertionResult outputIsSafe(const juce::AudioBuffer<float>& in,
                                        const juce::AudioBuffer<float>& out)
{
    // The gain stays within [0, 1] and a product rounds toward neither side, so no sample may
    // grow, not even by rounding.
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int j = 0; j < out.getNumSamples(); ++j)
        {
            const float x = in.getSample(ch, j);
            const float y = out.getSample(ch, j);
            if (!std::isfinite(y) || std::abs(y) > std::abs(x))
                return ::testing::AssertionFailure()
                       << "channel " << ch << " sample " << j << ": in " << x << ", out " << y;
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult displayIsSane(const TidemarkAudioProcessor& processor)
{
    const float gain = processor.displayGain.load();
    const float phase = processor.displayPhase.load();
    if (!(gain >= 0.0f && gain <= 1.0f))
        return ::testing::AssertionFailure() << "display gain " << gain;
    if (!(phase >= 0.0f && phase <= 1.0f))
        return ::testing::AssertionFailure() << "display phase " << phase;
    for (int i = 0; i < kNumBins; ++i)
    {
        const float in = processor.inputPeaks[static_cast<size_t>(i)].load();
        const float out = processor.outputPeaks[static_cast<size_t>(i)].load();
        if (!std::isfinite(in) || !std::isfinite(out) || out > in)
            return ::testing::AssertionFailure()
                   << "slice " << i << ": in " << in << ", out " << out;
    }
    return ::testing::AssertionSuccess();
}

//==============================================================================
// Runs what the message queue holds (attachment updates, timers), without waiting for more.
void dispatchPendingMessages()
{
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

//==============================================================================
class RandomSession : public ::testing::TestWithParam<juce::int64>
{
protected:
    juce::Random rng{GetParam()};
    std::unique_ptr<juce::AudioProcessor> plugin{createPluginFilter()};
    TidemarkAudioProcessor& processor = dynamic_cast<TidemarkAudioProcessor&>(*plugin);
    RandomTransport transport;
    std::unique_ptr<HostedEditor> editor;
    juce::MemoryBlock savedState;
    std::vector<float> savedValues;
    juce::MidiBuffer midi;

    void SetUp() override { processor.setPlayHead(&transport.playHead); }

    void TearDown() override
    {
        editor.reset();
        processor.setPlayHead(nullptr);
    }

    // What a host does when it (re)initialises the plug-in: layout first, then prepareToPlay.
    int startSession(double sampleRate)
    {
        const auto set =
            chance(rng, 0.5f) ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        processor.releaseResources();
        EXPECT_TRUE(processor.setBusesLayout(layout));

        const int maxBlock = pick(rng, kMaxBlockSizes);
        processor.setRateAndBufferSizeDetails(sampleRate, maxBlock);
        processor.prepareToPlay(sampleRate, maxBlock);
        return maxBlock;
    }

    int randomBlockSize(int maxBlock)
    {
        const int kind = rng.nextInt(8);
        return kind == 0 ? 0 : kind == 1 ? maxBlock : rng.nextInt(maxBlock + 1);
    }

    ::testing::AssertionResult processRandomBlock(int maxBlock, double sampleRate)
    {
        const int numSamples = randomBlockSize(maxBlock);
        juce::AudioBuffer<float> buffer(processor.getTotalNumInputChannels(), numSamples);
        fillRandomInput(rng, buffer);
        const juce::AudioBuffer<float> input(buffer);

        automateParameters(rng, processor);
        transport.nextBlock(rng, numSamples, sampleRate);
        processor.processBlock(buffer, midi);

        if (auto result = outputIsSafe(input, buffer); !result)
            return result << " (block of " << numSamples << ")";
        return displayIsSane(processor);
    }

    // Between blocks, as the message thread of a host would: the editor comes and goes, and the
    // state is saved, later restored and checked against the values it was saved with.
    void betweenBlocks()
    {
        if (editor == nullptr && chance(rng, 0.15f))
            openEditor();
        else if (editor != nullptr && chance(rng, 0.2f))
            editor.reset();
        dispatchPendingMessages();

        if (chance(rng, 0.1f))
            saveState();
        else if (!savedState.isEmpty() && chance(rng, 0.1f))
            restoreSavedState();
    }

    void openEditor()
    {
        editor = std::make_unique<HostedEditor>(processor);
        ASSERT_NE(editor->get(), nullptr);
        if (chance(rng, 0.5f))
        {
            auto* window = editor->get();
            window->setSize(window->getWidth() + rng.nextInt(200) - 100, window->getHeight());
            const auto snapshot = window->createComponentSnapshot(window->getLocalBounds());
            EXPECT_TRUE(snapshot.isValid());
        }
    }

    void saveState()
    {
        processor.getStateInformation(savedState);
        savedValues = rawParameterValues(processor);
    }

    void restoreSavedState()
    {
        processor.setStateInformation(savedState.getData(), static_cast<int>(savedState.getSize()));
        EXPECT_EQ(rawParameterValues(processor), savedValues);
        EXPECT_FALSE(processor.restoringState.load());
    }
};

TEST_P(RandomSession, StaysFiniteAndNeverLouder)
{
    for (int session = 0; session < kSessionsPerSeed; ++session)
    {
        const double sampleRate = chance(rng, 0.5f)
                                      ? pick(rng, kSampleRates)
                                      : 22050.0 + (192000.0 - 22050.0) * rng.nextDouble();
        const int maxBlock = startSession(sampleRate);
        for (int block = 0; block < kBlocksPerSession; ++block)
        {
            ASSERT_TRUE(processRandomBlock(maxBlock, sampleRate))
                << "session " << session << ", block " << block << ", " << sampleRate << " Hz, "
                << processor.getTotalNumInputChannels() << " channel(s)";
            betweenBlocks();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSession, ::testing::Values(1, 2, 3, 4, 5, 6));
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
