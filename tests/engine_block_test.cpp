// Block processing: how the cycle follows the host's transport, the exact output and slice levels
// against a step-by-step reference, smoothing, channel handling, preparation, and odd host values.
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace engine_test;

namespace
{

// The sample rate at which every expected increment below is computed.
constexpr double kRate = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The atomics the editor reads must hold exactly the engine's phase, narrowed to float, and its
// gain after each block.
void expectPublished(TidemarkAudioProcessor& processor)
{
    EXPECT_EQ(processor.displayPhase.load(), static_cast<float>(processor.phase));
    EXPECT_EQ(processor.displayGain.load(), processor.currentGain);
}

//==============================================================================
// Re-synchronisation to the host's position.

struct ResyncCase
{
    const char* name;
    // Index into kBeatsPerCycle. The cases treat 0 as whole notes (4 beats), 1 as halves (2), 2 as
    // quarters (1), 3 as eighths (0.5) and 4 as sixteenths (0.25).
    float rateIndex;
    double ppq;
    // The expected phase: the fractional part of ppq divided by the cycle's beats, kept in [0, 1).
    double phase;
};

class Resync : public ::testing::TestWithParam<ResyncCase>
{
};

// An empty block while playing already sets the phase; the 100-sample block then re-syncs to the
// same position and advances 100 increments from it.
TEST_P(Resync, PlayingHostPositionSetsThePhase)
{
    const auto& c = GetParam();
    EngineHarness engine;
    engine.set(ParamId::kRate, c.rateIndex);

    engine.processEmpty(playingAt(120.0, c.ppq));
    EXPECT_NEAR(engine.processor.phase, c.phase, 1e-12);
    EXPECT_TRUE(engine.processor.displayPlaying.load());
    expectPublished(engine.processor);

    // The block's samples start from that position.
    engine.processSignal(100, playingAt(120.0, c.ppq));
    const double beats = kBeatsPerCycle[static_cast<size_t>(c.rateIndex)];
    EXPECT_EQ(engine.processor.phase,
              advancePhase(cyclePositionOf(c.ppq, beats), incrementFor(120.0, beats, kRate), 100));
}

// Whole notes at 10.5 give 10.5 / 4 = 2.625, so phase 0.625. Quarters at -0.5 wrap up to 0.5.
// Sixteenths at 0.3 give 1.2, so phase 0.2. Whole cycles such as 8 / 2 or -3 / 1 give 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Resync,
    ::testing::Values(ResyncCase{"WholeNoteAtTenAndAHalf", 0.0f, 10.5, 0.625},
                      ResyncCase{"QuarterAtMinusHalf", 2.0f, -0.5, 0.5},
                      ResyncCase{"QuarterAtZero", 2.0f, 0.0, 0.0},
                      ResyncCase{"HalfAtWholeCycle", 1.0f, 8.0, 0.0},
                      ResyncCase{"QuarterAtNegativeWholeCycle", 2.0f, -3.0, 0.0},
                      ResyncCase{"EighthAtOneAndAQuarter", 3.0f, 1.25, 0.5},
                      ResyncCase{"SixteenthAtPointThree", 4.0f, 0.3, 0.2},
                      ResyncCase{"WholeNoteFarIntoTheSong", 0.0f, 1001.0, 0.25}),
    caseName);

TEST(Resync, WorkedExampleIncrement)
{
    // The default rate is one beat per cycle, so at 120 BPM and 48000 Hz the increment is 120 / (1
    // × 48000 × 60), about 4.1667e-5. One sample from ppq 0 leaves exactly that.
    EngineHarness engine;
    engine.processSignal(1, playingAt(120.0, 0.0));
    EXPECT_EQ(engine.processor.phase, 120.0 / (1.0 * (48000.0 * 60.0)));
    EXPECT_NEAR(engine.processor.phase, 4.1667e-5, 1e-9);

    // A cycle of 24000 samples: half of it is 12000.
    engine.processSignal(12000, playingAt(120.0, 0.0));
    // The second block re-syncs to ppq 0, so 12000 increments give half the cycle.
    EXPECT_NEAR(engine.processor.phase, 0.5, 1e-9);
}

TEST(Resync, RateChangeWhilePlayingJumpsToTheNewCyclePosition)
{
    EngineHarness engine;
    engine.processEmpty(playingAt(120.0, 2.5));
    // With quarter cycles, ppq 2.5 is half a cycle in.
    EXPECT_EQ(engine.processor.phase, 0.5);

    // With whole notes, 2.5 / 4 = 0.625, so the phase jumps although the host has not moved.
    engine.set(ParamId::kRate, 0.0f);
    engine.processEmpty(playingAt(120.0, 2.5));
    EXPECT_EQ(engine.processor.phase, 0.625);

    engine.processSignal(300, playingAt(120.0, 2.5));
    EXPECT_EQ(engine.processor.phase, advancePhase(0.625, incrementFor(120.0, 4.0, kRate), 300));
}

TEST(Resync, RateChangeWhileStoppedKeepsThePhaseAndChangesTheSpeed)
{
    EngineHarness engine;
    // Stopped blocks never re-sync, so the phase continues from where this block ends.
    engine.processSignal(300, stoppedAt(120.0, 2.5));
    const double before = engine.processor.phase;

    engine.set(ParamId::kRate, 4.0f);
    engine.processSignal(300, stoppedAt(120.0, 2.5));
    // Sixteenths cycle four times faster, 0.25 beats instead of 1, starting from the same phase.
    EXPECT_EQ(engine.processor.phase, advancePhase(before, incrementFor(120.0, 0.25, kRate), 300));
}

//==============================================================================
// A scripted transport over several blocks: which tempo is used and remembered, when the phase
// re-synchronises, and what is published as the transport state.

struct TransportStep
{
    const char* what;
    HostFrame host;
    int numSamples;
    double bpm;
    bool playing;
    // The phase the block must start from; empty means it carries on from the last block.
    std::optional<double> resyncTo;
    // False detaches the play head for that block.
    bool attached = true;
};

TEST(Transport, ScriptedHostOverSeveralBlocks)
{
    // Re-syncs are on quarter cycles: 10.5 gives 0.5, 3.25 gives 0.25, and the empty block at 7.75
    // gives 0.75 with no samples. Stopped or ppq-less blocks continue, a missing tempo keeps the
    // last one, and playing without a ppq still reports playing.
    const TransportStep script[] = {
        {"no host tempo yet: 120", noPosition(), 200, 120.0, false, std::nullopt},
        {"playing re-syncs", playingAt(120.0, 10.5), 300, 120.0, true, 0.5},
        {"stopped: new tempo, no re-sync", stoppedAt(90.0, 50.25), 300, 90.0, false, std::nullopt},
        {"stopped without tempo keeps 90",
         {true, std::nullopt, false, std::nullopt},
         200,
         90.0,
         false,
         std::nullopt},
        {"no position keeps 90", noPosition(), 200, 90.0, false, std::nullopt},
        {"play head removed keeps 90", noPosition(), 200, 90.0, false, std::nullopt, false},
        {"playing without ppq runs on",
         {true, 140.0, true, std::nullopt},
         250,
         140.0,
         true,
         std::nullopt},
        {"playing without tempo re-syncs at 140",
         {true, std::nullopt, true, 3.25},
         250,
         140.0,
         true,
         0.25},
        {"empty block re-syncs", playingAt(60.0, 7.75), 0, 60.0, true, 0.75},
    };

    EngineHarness engine;
    double expectedPhase = 0.0;
    int t = 0;
    for (const auto& step : script)
    {
        SCOPED_TRACE(step.what);
        // The detached step leaves the play head null until the next step attaches it again.
        engine.processor.setPlayHead(step.attached ? &engine.playHead : nullptr);
        // t counts the samples already processed and is passed on with each block.
        engine.processSignal(step.numSamples, step.host, t);
        t += step.numSamples;

        // The rate never changes here, so each block advances by the increment for one beat per
        // cycle at that step's tempo.
        const double start = step.resyncTo.value_or(expectedPhase);
        expectedPhase = advancePhase(start, incrementFor(step.bpm, 1.0, kRate), step.numSamples);
        EXPECT_EQ(engine.processor.lastBpm, step.bpm);
        EXPECT_EQ(engine.processor.displayPlaying.load(), step.playing);
        EXPECT_EQ(engine.processor.phase, expectedPhase);
        expectPublished(engine.processor);
    }
}

TEST(Transport, WithoutAPlayHeadRunsFreelyAt120AndKeepsPumping)
{
    EngineHarness engine;
    engine.processor.setPlayHead(nullptr);
    // With a constant input of 1, the output is the gain itself.
    const auto buffer = engine.processConstant(4800, 1.0f);

    EXPECT_EQ(engine.processor.lastBpm, 120.0);
    EXPECT_FALSE(engine.processor.displayPlaying.load());
    // 4800 samples are a fifth of the 24000-sample cycle.
    EXPECT_EQ(engine.processor.phase, advancePhase(0.0, incrementFor(120.0, 1.0, kRate), 4800));

    // Over a fifth of a cycle the gain dips towards 1 - depth and comes back part of the way.
    const float* out = buffer.getReadPointer(0);
    const float lowest = *std::min_element(out, out + buffer.getNumSamples());
    EXPECT_LT(lowest, 0.5f);
    EXPECT_GT(out[buffer.getNumSamples() - 1], lowest);
}

TEST(Transport, StandaloneRunsFreelyAt120WhateverThePlayHeadSays)
{
    // The standalone wrapper ignores the play head entirely: the tempo stays 120, the transport
    // always reports playing, and the phase never re-syncs, even to a host playing at 90 BPM.
    EngineHarness engine(makeStandaloneProcessor(), 2, kRate);
    ASSERT_EQ(engine.processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    const HostFrame frames[] = {playingAt(90.0, 10.5), stoppedAt(60.0, 3.0), noPosition()};
    double expectedPhase = 0.0;
    for (const auto& frame : frames)
    {
        engine.processSignal(333, frame);
        expectedPhase = advancePhase(expectedPhase, incrementFor(120.0, 1.0, kRate), 333);
        EXPECT_EQ(engine.processor.lastBpm, 120.0);
        EXPECT_TRUE(engine.processor.displayPlaying.load());
        EXPECT_EQ(engine.processor.phase, expectedPhase);
    }

    // Removing the play head and processing nothing leaves all of that unchanged.
    engine.processor.setPlayHead(nullptr);
    engine.processEmpty(noPosition());
    EXPECT_TRUE(engine.processor.displayPlaying.load());
    EXPECT_EQ(engine.processor.phase, expectedPhase);
}

TEST(Transport, PhaseWrapsBySubtractingOne)
{
    EngineHarness engine;
    // This is 57.6 BPM, since 57.6 / (1 × 48000 × 60) = 0.00002.
    const double bpm = 0.00002 * (1.0 * (kRate * 60.0)); // an increment of 0.00002 per sample
    engine.processor.phase = 0.99999;
    // The host is stopped, so there is no re-sync; 0.99999 + 0.00002 = 1.00001, which wraps to
    // about 0.00001.
    engine.processSignal(1, stoppedAt(bpm, 0.0));

    // Written as the sum minus 1, so the engine's result must equal that exact double subtraction.
    EXPECT_EQ(engine.processor.phase, (0.99999 + incrementFor(bpm, 1.0, kRate)) - 1.0);
    EXPECT_NEAR(engine.processor.phase, 0.00001, 1e-12);
}

TEST(Transport, EmptyBlockOnlyReadsTheTransportAndPublishes)
{
    EngineHarness engine;
    // 5000 samples of signal leave non-default gain, slice and peak state to compare against.
    engine.processSignal(5000, stoppedAt(120.0, 0.0));

    auto& p = engine.processor;
    const float gain = p.currentGain;
    const float displayGain = p.displayGain.load();
    const int bin = p.currentBin;
    const float peakOut = p.binPeakOut;
    std::array<float, kNumBins> peaks{};
    for (size_t i = 0; i < kNumBins; ++i)
        peaks[i] = p.outputPeaks[i].load();

    float left[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float right[4] = {-0.1f, -0.2f, -0.3f, -0.4f};
    float* channels[] = {left, right};
    // Wraps the arrays with zero samples, so any write into them would show in the checks below.
    juce::AudioBuffer<float> empty(channels, 2, 0);
    engine.process(empty, playingAt(100.0, 6.375));

    // At 100 BPM with quarter cycles, 6.375 re-syncs to 0.375, while the gain, slice and peaks
    // stay as they were.
    EXPECT_EQ(p.phase, 0.375);
    EXPECT_EQ(p.displayPhase.load(), 0.375f);
    EXPECT_TRUE(p.displayPlaying.load());
    EXPECT_EQ(p.lastBpm, 100.0);
    EXPECT_EQ(p.currentGain, gain);
    EXPECT_EQ(p.displayGain.load(), displayGain);
    EXPECT_EQ(p.currentBin, bin);
    EXPECT_EQ(p.binPeakOut, peakOut);
    for (size_t i = 0; i < kNumBins; ++i)
        EXPECT_EQ(p.outputPeaks[i].load(), peaks[i]) << i;
    EXPECT_EQ(left[0], 0.1f);
    EXPECT_EQ(right[3], -0.4f);
}

//==============================================================================
// Output, slice levels and end state against the reference loop, sample for sample.

using ParamSet = std::vector<std::pair<const char*, float>>;

struct ScriptedBlock
{
    int numSamples;
    HostFrame host;
    // Parameter changes applied just before the block.
    ParamSet changes = {};
};

struct OutputCase
{
    const char* name;
    // The bus layout and the buffer may differ in channel count; the reference processes only the
    // smaller of the two.
    int layoutChannels;
    int bufferChannels;
    double sampleRate;
    ParamSet params;
    std::vector<ScriptedBlock> blocks;
};

// The tempo and start position the reference uses for a block, from the rules a host sees.
std::pair<double, std::optional<double>> referenceTransport(const HostFrame& host, double lastBpm)
{
    // A missing position keeps the last tempo and continues. A present position takes its own
    // tempo, or the last one, and re-syncs only when the host is playing and gives a ppq.
    if (!host.hasPosition)
        return {lastBpm, std::nullopt};
    const double bpm = host.bpm.value_or(lastBpm);
    if (host.playing && host.ppq.has_value())
        return {bpm, host.ppq};
    return {bpm, std::nullopt};
}

class ReferenceOutput : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(ReferenceOutput, SamplesLevelsAndStateMatchTheReference)
{
    const auto& c = GetParam();
    EngineHarness engine(c.layoutChannels, c.sampleRate);
    for (const auto& [id, value] : c.params)
        engine.set(id, value);

    ReferenceLoop reference(c.sampleRate);
    // Starts at 120, the tempo the engine uses before any host tempo arrives.
    double lastBpm = 120.0;
    int t = 0;
    for (size_t b = 0; b < c.blocks.size(); ++b)
    {
        const auto& block = c.blocks[b];
        SCOPED_TRACE("block " + std::to_string(b));
        for (const auto& [id, value] : block.changes)
            engine.set(id, value);

        // expected starts as a copy of the input. Channels past the processed count stay as input,
        // so the engine must leave them untouched too.
        auto buffer = makeSignal(c.bufferChannels, block.numSamples, t);
        auto expected = buffer;
        t += block.numSamples;

        const auto [bpm, ppq] = referenceTransport(block.host, lastBpm);
        lastBpm = bpm;
        // The rate is read back from the processor, so scripted changes apply to this block.
        const double beats =
            kBeatsPerCycle[static_cast<size_t>(rawValue(engine.processor, ParamId::kRate))];
        // A re-sync starts from the host position; otherwise the reference continues from its own
        // phase.
        const double start = ppq.has_value() ? cyclePositionOf(*ppq, beats) : reference.phase;
        reference.run(expected, std::min(c.bufferChannels, c.layoutChannels),
                      referenceBlockFor(engine.processor, start, bpm, c.sampleRate));

        engine.process(buffer, block.host);

        // Equality is exact, so any change in the order of floating-point steps shows up here.
        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int j = 0; j < block.numSamples; ++j)
                ASSERT_EQ(buffer.getSample(ch, j), expected.getSample(ch, j))
                    << "channel " << ch << " sample " << j;

        // The internal state must match too, not just the audio.
        auto& p = engine.processor;
        ASSERT_EQ(p.phase, reference.phase);
        ASSERT_EQ(p.currentGain, reference.gain);
        ASSERT_EQ(p.currentBin, reference.bin);
        ASSERT_EQ(p.binPeakOut, reference.peakOut);
        ASSERT_EQ(p.binPeakIn, reference.peakIn);
        for (size_t i = 0; i < kNumBins; ++i)
        {
            ASSERT_EQ(p.outputPeaks[i].load(), reference.outPeaks[i]) << "slice " << i;
            ASSERT_EQ(p.inputPeaks[i].load(), reference.inPeaks[i]) << "slice " << i;
        }
        expectPublished(p);
    }
}

// Host position in quarter notes after t samples from the song start at a steady tempo.
double ppqAt(int t, double bpm, double sampleRate)
{
    // 24000 samples at 120 BPM and 48000 Hz come to 24000 × 120 / 2880000 = 1 quarter note.
    return t * bpm / (60.0 * sampleRate);
}

// Each block's ppq is where the song is at the block's first sample, so consecutive blocks stay
// contiguous from startPpq.
std::vector<ScriptedBlock> playingBlocks(std::initializer_list<int> sizes, double bpm,
                                         double sampleRate, double startPpq = 0.0)
{
    std::vector<ScriptedBlock> blocks;
    int t = 0;
    for (int n : sizes)
    {
        blocks.push_back({n, playingAt(bpm, startPpq + ppqAt(t, bpm, sampleRate))});
        t += n;
    }
    return blocks;
}

// Every block gets the same frame, so with these non-playing frames the engine runs on from its
// own phase.
std::vector<ScriptedBlock> freeBlocks(std::initializer_list<int> sizes, const HostFrame& host)
{
    std::vector<ScriptedBlock> blocks;
    for (int n : sizes)
        blocks.push_back({n, host});
    return blocks;
}

const ParamSet kExtremes = {{ParamId::kDepth, 1.0f},
                            {ParamId::kAttack, 0.5f},
                            {ParamId::kRelease, 5.0f},
                            {ParamId::kShape, 1.0f},
                            {ParamId::kRate, 4.0f}};
const ParamSet kLongest = {{ParamId::kAttack, 20.0f},
                           {ParamId::kRelease, 95.0f},
                           {ParamId::kShape, -1.0f},
                           {ParamId::kRate, 0.0f}};

// The cases cover tiny blocks of 1 and 7 samples, a whole 24000-sample cycle, a song start at
// -1.3, stopped hosts whose tempo is used without a re-sync, switching the effect off and back on,
// rate changes mid-song, and layouts narrower or wider than the buffer.
INSTANTIATE_TEST_SUITE_P(
    Table, ReferenceOutput,
    ::testing::Values(
        OutputCase{"DefaultsStereoFreeRunning",
                   2,
                   2,
                   48000.0,
                   {},
                   freeBlocks({512, 1, 7, 1000, 4096, 24000}, noPosition())},
        OutputCase{"DefaultsStereoPlaying",
                   2,
                   2,
                   48000.0,
                   {},
                   playingBlocks({480, 480, 1000, 3000, 24000}, 120.0, 48000.0)},
        OutputCase{"PlayingFromANegativePosition",
                   2,
                   2,
                   48000.0,
                   {},
                   playingBlocks({700, 700, 5000}, 128.0, 48000.0, -1.3)},
        OutputCase{"ExtremesMono44k", 1, 1, 44100.0, kExtremes,
                   freeBlocks({300, 5000, 12000}, stoppedAt(174.0, 0.0))},
        OutputCase{"LongestSharesSteepShape96k", 2, 2, 96000.0, kLongest,
                   freeBlocks({4096, 4096, 50000}, stoppedAt(133.0, 0.0))},
        OutputCase{"EffectSwitchedOffAndOn",
                   2,
                   2,
                   48000.0,
                   {},
                   {{2000, noPosition()},
                    {3000, noPosition(), {{ParamId::kOn, 0.0f}}},
                    {3000, noPosition(), {{ParamId::kOn, 1.0f}}}}},
        OutputCase{"RateChangesWhilePlaying",
                   2,
                   2,
                   48000.0,
                   {},
                   {{1500, playingAt(120.0, 1.0)},
                    {1500, playingAt(120.0, 1.3), {{ParamId::kRate, 0.0f}}},
                    {1500, playingAt(120.0, 1.7), {{ParamId::kRate, 4.0f}}}}},
        OutputCase{"StereoLayoutFourChannelBuffer",
                   2,
                   4,
                   48000.0,
                   {},
                   freeBlocks({512, 3000}, noPosition())},
        OutputCase{
            "MonoLayoutStereoBuffer", 1, 2, 48000.0, {}, freeBlocks({512, 3000}, noPosition())},
        OutputCase{
            "StereoLayoutMonoBuffer", 2, 1, 48000.0, {}, freeBlocks({512, 3000}, noPosition())}),
    caseName);

//==============================================================================
// Slice levels.

// Samples from phase 0 until the first sample that lies in slice 1.
int samplesInFirstSlice(double inc)
{
    // The clamp keeps a phase of 1 in the last slice. The count is how many increments it takes to
    // leave slice 0.
    double p = 0.0;
    int j = 0;
    while (std::min(static_cast<int>(p * kNumBins), kNumBins - 1) == 0)
    {
        p += inc;
        ++j;
    }
    return j;
}

TEST(SliceLevels, FinishedSliceIsStoredOnTheFirstSampleOfTheNext)
{
    EngineHarness engine;
    engine.processor.setPlayHead(nullptr);
    // After this many samples, the next sample to process is the first one in slice 1.
    const int firstSlice = samplesInFirstSlice(incrementFor(120.0, 1.0, kRate));

    engine.processConstant(firstSlice, 0.5f);
    auto& p = engine.processor;
    // The current slice changes only when a sample in the new slice is processed.
    EXPECT_EQ(p.currentBin, 0);
    EXPECT_EQ(p.inputPeaks[0].load(), 0.0f) << "stored before the slice was left";
    EXPECT_EQ(p.binPeakIn, 0.5f);
    const float slicePeakOut = p.binPeakOut;

    // The next block starts exactly on slice 1.
    engine.processConstant(1, 0.25f);
    // That one sample stores slice 0's peaks and restarts the running peaks from itself.
    EXPECT_EQ(p.currentBin, 1);
    EXPECT_EQ(p.inputPeaks[0].load(), 0.5f);
    EXPECT_EQ(p.outputPeaks[0].load(), slicePeakOut);
    EXPECT_EQ(p.binPeakIn, 0.25f);
    EXPECT_EQ(p.binPeakOut, 0.25f * p.currentGain);
    EXPECT_EQ(p.inputPeaks[1].load(), 0.0f);
}

TEST(SliceLevels, ResyncJumpStoresTheLeftSliceAndKeepsTheSkippedOnes)
{
    EngineHarness engine;
    auto& p = engine.processor;

    // One whole cycle at a known level fills every slice.
    for (int done = 0; done < 24512; done += 512)
        engine.processConstant(512, 0.25f, noPosition());
    // 24512 samples, 48 blocks of 512, run a little past one 24000-sample cycle, so slices 1
    // onward hold the 0.25 level.
    for (size_t i = 1; i < kNumBins; ++i)
        ASSERT_EQ(p.inputPeaks[i].load(), 0.25f) << i;
    std::array<float, kNumBins> outBefore{};
    for (size_t i = 0; i < kNumBins; ++i)
        outBefore[i] = p.outputPeaks[i].load();

    // Quarter cycles make the phase equal to the ppq, so 10.5 / kNumBins lands inside slice 10.
    engine.processConstant(10, 0.5f, playingAt(120.0, 10.5 / kNumBins));
    ASSERT_EQ(p.currentBin, 10);

    // The jump to slice 40 stores slice 10's 0.5 and starts the running peak at 0.75; slices 11 to
    // 39, which were jumped over, keep what they held.
    engine.processConstant(10, 0.75f, playingAt(120.0, 40.5 / kNumBins));
    EXPECT_EQ(p.currentBin, 40);
    EXPECT_EQ(p.inputPeaks[10].load(), 0.5f);
    EXPECT_EQ(p.binPeakIn, 0.75f);
    for (size_t i = 11; i < 40; ++i)
    {
        EXPECT_EQ(p.inputPeaks[i].load(), 0.25f) << i;
        EXPECT_EQ(p.outputPeaks[i].load(), outBefore[i]) << i;
    }
}

//==============================================================================
// Smoothing and preparation.

TEST(Smoothing, SwitchingOffGlidesBackWithTheTwoMillisecondPole)
{
    EngineHarness engine;
    engine.processor.setPlayHead(nullptr);
    engine.processConstant(480, 1.0f); // to the end of the attack, deepest point
    const float start = engine.processor.currentGain;
    ASSERT_LT(start, 0.5f);

    // Switching off moves the gain towards 1 by the one-pole step g += (1 - g) × coeff on every
    // sample, the same on both channels.
    engine.set(ParamId::kOn, 0.0f);
    const auto ones = engine.processConstant(960, 1.0f);

    const float coeff = smoothingCoeffFor(kRate);
    float g = start;
    for (int j = 0; j < ones.getNumSamples(); ++j)
    {
        g = g + (1.0f - g) * coeff;
        ASSERT_EQ(ones.getSample(0, j), g) << j;
        ASSERT_EQ(ones.getSample(1, j), g) << j;
    }
    // No jump, and one time constant (2 ms, 96 samples) leaves about 1/e of the distance.
    EXPECT_LT(ones.getSample(0, 0), start + 0.02f);
    // One time constant is 96 samples at 48000 Hz, after which about 1/e of the distance to 1
    // remains.
    EXPECT_NEAR((1.0f - ones.getSample(0, 95)) / (1.0f - start), std::exp(-1.0f), 0.005f);
    // Levels are still captured while switched off.
    EXPECT_EQ(engine.processor.binPeakIn, 1.0f);
}

struct CoeffCase
{
    double sampleRate;
    float approx;
};

class Prepare : public ::testing::TestWithParam<CoeffCase>
{
};

// The expected values equal 1 - exp(-1 / (0.002 × rate)): at 48000 Hz a 2 ms pole is 96 samples,
// which gives 0.010363.
TEST_P(Prepare, SmoothingCoefficientIsATwoMillisecondPole)
{
    TidemarkAudioProcessor processor;
    processor.prepareToPlay(GetParam().sampleRate, 512);
    EXPECT_EQ(processor.currentSampleRate, GetParam().sampleRate);
    EXPECT_EQ(processor.gainSmoothingCoeff, smoothingCoeffFor(GetParam().sampleRate));
    EXPECT_NEAR(processor.gainSmoothingCoeff, GetParam().approx, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Table, Prepare,
                         ::testing::Values(CoeffCase{44100.0, 0.011274f},
                                           CoeffCase{48000.0, 0.010363f},
                                           CoeffCase{96000.0, 0.0051948f}));

TEST(Prepare, ResetsOnlyTheGainAndTheRunningPeaks)
{
    EngineHarness engine;
    engine.processSignal(7000, playingAt(97.0, 3.1));

    auto& p = engine.processor;
    const double phase = p.phase;
    const int bin = p.currentBin;
    const float displayGain = p.displayGain.load();
    const float displayPhase = p.displayPhase.load();
    const float slicePeak = p.outputPeaks[20].load();
    ASSERT_NE(p.currentGain, 1.0f);
    ASSERT_GT(slicePeak, 0.0f);

    // Puts the gain back at 1 and clears the running peaks. The phase, tempo, slice, stored slice
    // peaks, published values and playing flag are kept.
    p.prepareToPlay(44100.0, 256);
    EXPECT_EQ(p.currentGain, 1.0f);
    EXPECT_EQ(p.binPeakOut, 0.0f);
    EXPECT_EQ(p.binPeakIn, 0.0f);
    EXPECT_EQ(p.phase, phase);
    EXPECT_EQ(p.lastBpm, 97.0);
    EXPECT_EQ(p.currentBin, bin);
    EXPECT_EQ(p.outputPeaks[20].load(), slicePeak);
    EXPECT_EQ(p.displayGain.load(), displayGain);
    EXPECT_EQ(p.displayPhase.load(), displayPhase);
    EXPECT_TRUE(p.displayPlaying.load());
}

//==============================================================================
// Values a host should not send. The cycle must stay defined and the output finite.

class UnusableSampleRate : public ::testing::TestWithParam<double>
{
};

TEST_P(UnusableSampleRate, KeepsThePreviousRate)
{
    EngineHarness engine(2, 48000.0);
    // Set away from 1 so that the reset below is visible.
    engine.processor.currentGain = 0.5f;
    // Zero, negative, NaN and infinite rates are refused: the rate and coefficient stay at their
    // 48000 Hz values, yet the gain is still reset.
    engine.processor.prepareToPlay(GetParam(), 512);
    EXPECT_EQ(engine.processor.currentSampleRate, 48000.0);
    EXPECT_EQ(engine.processor.gainSmoothingCoeff, smoothingCoeffFor(48000.0));
    EXPECT_EQ(engine.processor.currentGain, 1.0f);

    // The phase then advances at the kept rate, starting from 0 because the host is stopped.
    engine.processSignal(100, stoppedAt(120.0, 0.0));
    EXPECT_EQ(engine.processor.phase, advancePhase(0.0, incrementFor(120.0, 1.0, 48000.0), 100));
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableSampleRate,
                         ::testing::Values(0.0, -44100.0, kNaN, kInf, -kInf));

struct OddTransportCase
{
    const char* name;
    HostFrame host;
    // The phase the odd block must start from; empty means it continues.
    std::optional<double> resyncTo;
};

class OddTransport : public ::testing::TestWithParam<OddTransportCase>
{
};

TEST_P(OddTransport, KeepsTheLastGoodTempoAndIgnoresAnUnusablePosition)
{
    const auto& c = GetParam();
    EngineHarness engine;
    // Sets 100 as the last good tempo.
    engine.processSignal(400, playingAt(100.0, 0.0));
    const double before = engine.processor.phase;

    // A bad tempo falls back to 100, yet a usable position still re-syncs: 5.25 on quarter cycles
    // gives 0.25. A non-finite position is ignored and the phase continues, and the stopped case
    // never re-syncs.
    const auto buffer = engine.processSignal(400, c.host, 400);
    EXPECT_EQ(engine.processor.lastBpm, 100.0);
    EXPECT_EQ(engine.processor.phase,
              advancePhase(c.resyncTo.value_or(before), incrementFor(100.0, 1.0, kRate), 400));
    for (int j = 0; j < buffer.getNumSamples(); ++j)
        ASSERT_TRUE(std::isfinite(buffer.getSample(0, j))) << j;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OddTransport,
    ::testing::Values(
        OddTransportCase{"ZeroTempo", playingAt(0.0, 5.25), 0.25},
        OddTransportCase{"NegativeTempo", playingAt(-120.0, 5.25), 0.25},
        OddTransportCase{"NaNTempo", playingAt(kNaN, 5.25), 0.25},
        OddTransportCase{"InfiniteTempo", playingAt(kInf, 5.25), 0.25},
        OddTransportCase{"NegativeInfiniteTempo", stoppedAt(-kInf, 5.25), std::nullopt},
        OddTransportCase{"NaNPosition", playingAt(kNaN, kNaN), std::nullopt},
        OddTransportCase{"InfinitePosition", playingAt(100.0, kInf), std::nullopt},
        OddTransportCase{"NegativeInfinitePosition", playingAt(100.0, -kInf), std::nullopt}),
    caseName);

struct AbsurdCase
{
    const char* name;
    HostFrame host;
    float rateIndex;
};

class AbsurdButFinite : public ::testing::TestWithParam<AbsurdCase>
{
};

TEST_P(AbsurdButFinite, PhaseAndSliceStayInRangeAndOutputStaysFinite)
{
    const auto& c = GetParam();
    EngineHarness engine;
    engine.set(ParamId::kRate, c.rateIndex);
    auto& p = engine.processor;
    int t = 0;
    // Block sizes are 0, 1, 257 and 4096, all with the same frame, so state carries from each
    // block to the next.
    for (const int n : {0, 1, 257, 4096})
    {
        const auto buffer = engine.processSignal(n, c.host, t);
        t += n;
        EXPECT_GE(p.phase, 0.0) << n;
        EXPECT_LT(p.phase, 1.0) << n;
        EXPECT_GE(p.currentBin, 0) << n;
        EXPECT_LT(p.currentBin, kNumBins) << n;
        EXPECT_TRUE(std::isfinite(p.currentGain)) << n;
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < n; ++j)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, j))) << ch << " " << j;
    }
    for (size_t i = 0; i < kNumBins; ++i)
        EXPECT_TRUE(std::isfinite(p.outputPeaks[i].load())) << i;
}

constexpr double kMax = std::numeric_limits<double>::max();
// Tempos and positions near the ends of double's range, where a fractional part or an increment
// can lose all precision.
INSTANTIATE_TEST_SUITE_P(
    Table, AbsurdButFinite,
    ::testing::Values(AbsurdCase{"HugeTempo", playingAt(1e12, 0.3), 2.0f},
                      AbsurdCase{"LargestTempoSixteenths", stoppedAt(kMax, 0.0), 4.0f},
                      AbsurdCase{"TinyTempo", stoppedAt(1e-300, 0.0), 0.0f},
                      AbsurdCase{"HugePosition", playingAt(120.0, 1e300), 2.0f},
                      AbsurdCase{"HugeNegativePosition", playingAt(120.0, -1e300), 3.0f},
                      AbsurdCase{"LargestPosition", playingAt(120.0, kMax), 4.0f},
                      AbsurdCase{"TinyNegativePosition", playingAt(120.0, -1e-20), 2.0f},
                      AbsurdCase{"SmallestNegativePosition",
                                 playingAt(120.0, -std::numeric_limits<double>::denorm_min()),
                                 0.0f}),
    caseName);

// In double, 1 - 1e-20 rounds to 1, so a tiny negative position must land on phase 0 and slice 0,
// not on 1.
TEST(AbsurdButFinite, TinyNegativePositionIsTheCycleStart)
{
    EngineHarness engine;
    engine.processEmpty(playingAt(120.0, -1e-20));
    EXPECT_EQ(engine.processor.phase, 0.0);
    EXPECT_EQ(engine.processor.currentBin, 0);
}

} // namespace
