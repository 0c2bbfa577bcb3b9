// The processor as the host first meets it: identity, buses, accepted layouts, the state of a new
// instance and the six parameters it publishes.
#include "EngineFixture.h"

#include <gtest/gtest.h>

using namespace engine_test;

namespace
{

// Checks the answers a host reads before loading the plugin: the name, a zero tail, no MIDI in or
// out, an editor, single precision only and no bypass parameter of its own.
TEST(ProcessorIdentity, AnswersTheHostsQueries)
{
    TidemarkAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Tidemark");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_FALSE(processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ(processor.getBypassParameter(), nullptr);

    // There is one unnamed program. Setting program 3 and renaming program 0 leave the current
    // program at 0, and every index, including negative and out-of-range ones, yields an empty
    // name.
    EXPECT_EQ(processor.getNumPrograms(), 1);
    processor.setCurrentProgram(3);
    processor.changeProgramName(0, "Renamed");
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    for (int index : {0, 1, -1, 99})
        EXPECT_EQ(processor.getProgramName(index), juce::String()) << index;
}

// createPluginFilter is the factory the plugin wrappers call. The dynamic_cast confirms it returns
// the concrete processor type, and the unique_ptr deletes it at the end of the test.
TEST(ProcessorIdentity, CreatePluginFilterMakesAFreshProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    ASSERT_NE(dynamic_cast<TidemarkAudioProcessor*>(processor.get()), nullptr);
}

// The constructor declares one input bus and one output bus, both stereo and enabled, so a new
// instance has two channels each way before any layout negotiation.
TEST(ProcessorBuses, OneStereoInputAndOutputByDefault)
{
    TidemarkAudioProcessor processor;
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    // These pointers are used unchecked; the ASSERTs on the bus counts above stop the test before
    // a null bus could be dereferenced.
    const auto* in = processor.getBus(true, 0);
    const auto* out = processor.getBus(false, 0);
    EXPECT_EQ(in->getName(), "Input");
    EXPECT_EQ(out->getName(), "Output");
    EXPECT_EQ(in->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(out->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(in->isEnabledByDefault());
    EXPECT_TRUE(out->isEnabledByDefault());
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
}

// One row of the layout table: the input and output channel sets and whether the processor should
// take them; name labels the generated test.
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet in;
    juce::AudioChannelSet out;
    bool accepted;
};

class ProcessorLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

// The query and the real change must both agree with the table, so a layout that the check accepts
// but setBusesLayout refuses, or the reverse, fails here.
TEST_P(ProcessorLayouts, AcceptsOnlyMatchingMonoOrStereo)
{
    const auto& c = GetParam();
    TidemarkAudioProcessor processor;
    EXPECT_EQ(processor.checkBusesLayoutSupported(layoutOf(c.in, c.out)), c.accepted);
    EXPECT_EQ(processor.setBusesLayout(layoutOf(c.in, c.out)), c.accepted);
    // The channel count is checked only after an accepted layout; MonoMono gives one input channel
    // and StereoStereo two.
    if (c.accepted)
    {
        EXPECT_EQ(processor.getTotalNumInputChannels(), c.in.size());
    }
}

using Set = juce::AudioChannelSet;
// A layout is accepted only when input and output are the same set and that set is mono or stereo.
// Mismatches, disabled buses and wider sets of 3, 4, 6 and 16 channels are refused. caseName turns
// each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessorLayouts,
    ::testing::Values(LayoutCase{"MonoMono", Set::mono(), Set::mono(), true},
                      LayoutCase{"StereoStereo", Set::stereo(), Set::stereo(), true},
                      LayoutCase{"MonoStereo", Set::mono(), Set::stereo(), false},
                      LayoutCase{"StereoMono", Set::stereo(), Set::mono(), false},
                      LayoutCase{"DisabledInput", Set::disabled(), Set::stereo(), false},
                      LayoutCase{"BothDisabled", Set::disabled(), Set::disabled(), false},
                      LayoutCase{"ThreeChannels", Set::createLCR(), Set::createLCR(), false},
                      LayoutCase{"Quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false},
                      LayoutCase{"FiveOne", Set::create5point1(), Set::create5point1(), false},
                      LayoutCase{"Discrete16", Set::discreteChannels(16), Set::discreteChannels(16),
                                 false}),
    caseName);

// A default-constructed layout has no buses at all, and the processor must refuse it.
TEST(ProcessorLayouts, LayoutWithoutBusesIsRefused)
{
    TidemarkAudioProcessor processor;
    EXPECT_FALSE(processor.isBusesLayoutSupported({}));
}

// Before any preparation the processor holds fixed defaults: 44.1 kHz, 120 BPM, unity gain, zero
// phase, a zero smoothing coefficient and empty meter bins. The display atomics start at rest and
// stopped, and no state restore is in progress.
TEST(ProcessorState, NewInstanceStartsAtRest)
{
    TidemarkAudioProcessor processor;
    EXPECT_EQ(processor.currentSampleRate, 44100.0);
    EXPECT_EQ(processor.phase, 0.0);
    EXPECT_EQ(processor.lastBpm, 120.0);
    EXPECT_EQ(processor.currentGain, 1.0f);
    EXPECT_EQ(processor.gainSmoothingCoeff, 0.0f);
    EXPECT_EQ(processor.currentBin, 0);
    EXPECT_EQ(processor.binPeakOut, 0.0f);
    EXPECT_EQ(processor.binPeakIn, 0.0f);
    // kNumBins bounds both peak arrays, so the loop covers every bin of each; the streamed index
    // names the failing bin.
    for (size_t i = 0; i < kNumBins; ++i)
    {
        EXPECT_EQ(processor.outputPeaks[i].load(), 0.0f) << i;
        EXPECT_EQ(processor.inputPeaks[i].load(), 0.0f) << i;
    }
    EXPECT_EQ(processor.displayPhase.load(), 0.0f);
    EXPECT_EQ(processor.displayGain.load(), 1.0f);
    EXPECT_FALSE(processor.displayPlaying.load());
    EXPECT_EQ(processor.standaloneBpm, 120.0);
    EXPECT_FALSE(processor.restoringState.load());
}

// Each raw pointer must be bound and already hold its parameter's default, listed in the same
// order as kParameters. Rate reads 2 because a choice parameter's raw value is its index.
TEST(ProcessorState, RawValuePointersReadTheDefaults)
{
    TidemarkAudioProcessor processor;
    const std::pair<std::atomic<float>*, float> expected[] = {
        {processor.rateParam, 2.0f},   {processor.depthParam, 0.8f},
        {processor.attackParam, 2.0f}, {processor.releaseParam, 45.0f},
        {processor.shapeParam, -0.4f}, {processor.onParam, 1.0f}};
    for (const auto& [pointer, value] : expected)
    {
        ASSERT_NE(pointer, nullptr);
        EXPECT_FLOAT_EQ(pointer->load(), value);
    }
}

// After setParameter, each raw pointer reads the new value at once, and switching the effect off
// stores 0.
TEST(ProcessorState, RawValuePointersFollowTheirParameters)
{
    TidemarkAudioProcessor processor;
    setParameter(processor, ParamId::kDepth, 0.25f);
    setParameter(processor, ParamId::kRate, 4.0f);
    setParameter(processor, ParamId::kOn, 0.0f);
    EXPECT_EQ(processor.depthParam->load(), 0.25f);
    EXPECT_EQ(processor.rateParam->load(), 4.0f);
    EXPECT_EQ(processor.onParam->load(), 0.0f);
}

// One expected parameter: its ID, display name, default, and the start, end and step of its range.
struct ParameterCase
{
    const char* id;
    const char* name;
    float defaultValue;
    float start;
    float end;
    float interval;
};

// In the processor's parameter order.
const ParameterCase kParameters[] = {
    {ParamId::kRate, "Rate", 2.0f, 0.0f, 4.0f, 1.0f},
    {ParamId::kDepth, "Depth", 0.8f, 0.0f, 1.0f, 0.01f},
    {ParamId::kAttack, "Attack", 2.0f, 0.5f, 20.0f, 0.1f},
    {ParamId::kRelease, "Release", 45.0f, 5.0f, 95.0f, 0.5f},
    {ParamId::kShape, "Shape", -0.4f, -1.0f, 1.0f, 0.01f},
    {ParamId::kOn, "On/Off", 1.0f, 0.0f, 1.0f, 1.0f},
};

// Walks the published parameters by index against kParameters, so the order the host sees is part
// of what is tested. Each must be a ranged parameter with the listed ID, name and range, a linear
// skew, version hint 0, automatable, not a meta parameter and with no unit label.
TEST(ParameterLayout, SixParametersInOrderWithNamesDefaultsAndRanges)
{
    TidemarkAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), 6);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& expected = kParameters[i];
        SCOPED_TRACE(expected.id);
        // RangedAudioParameter is the common base of choice, float and bool parameters, so all six
        // must pass this cast.
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->getParameterID(), expected.id);
        // getName(100) allows up to 100 characters, so no name is truncated here.
        EXPECT_EQ(param->getName(100), expected.name);
        EXPECT_EQ(param->getVersionHint(), 0);
        EXPECT_TRUE(param->isAutomatable());
        EXPECT_FALSE(param->isMetaParameter());
        EXPECT_EQ(param->getLabel(), juce::String());
        // The framework snaps a default to the interval in float arithmetic: 0.8 is held as
        // 0.79999995 and -0.4 as -0.40000004, within a few units in the last place.
        const float defaultValue = param->convertFrom0to1(param->getDefaultValue());
        EXPECT_FLOAT_EQ(defaultValue, expected.defaultValue);
        // The raw value must equal the converted default exactly, so the processor starts from the
        // same snapped number that the host computes.
        EXPECT_EQ(rawValue(processor, expected.id), defaultValue);

        // A skew of 1 maps normalised values linearly; for example, Release at 0.5 normalised is 5
        // + 0.5 * 90 = 50.
        const auto& range = param->getNormalisableRange();
        EXPECT_EQ(range.start, expected.start);
        EXPECT_EQ(range.end, expected.end);
        EXPECT_EQ(range.interval, expected.interval);
        EXPECT_EQ(range.skew, 1.0f);
    }
}

// Rate is a choice parameter; Depth, Attack, Release and Shape are floats; On/Off is a bool. The
// indices follow kParameters.
TEST(ParameterLayout, ParameterClasses)
{
    TidemarkAudioProcessor processor;
    const auto& params = processor.getParameters();
    EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(params[0]), nullptr);
    for (int i = 1; i <= 4; ++i)
        EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(params[i]), nullptr) << i;
    EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(params[5]), nullptr);
}

// Each range's start and end must survive snapping unchanged and, set through the host path, reach
// the raw value exactly; for example, Release 95 is 5 plus 180 steps of 0.5.
TEST(ParameterLayout, RangeEndsAreLegalValues)
{
    TidemarkAudioProcessor processor;
    for (const auto& expected : kParameters)
    {
        SCOPED_TRACE(expected.id);
        auto* param = processor.apvts.getParameter(expected.id);
        ASSERT_NE(param, nullptr);
        for (const float end : {expected.start, expected.end})
        {
            EXPECT_EQ(param->getNormalisableRange().snapToLegalValue(end), end);
            // setValueNotifyingHost takes a normalised value, so the end is converted first:
            // Attack 20 becomes 1.0 and Shape -1 becomes 0.0.
            param->setValueNotifyingHost(param->convertTo0to1(end));
            EXPECT_EQ(rawValue(processor, expected.id), end);
        }
    }
}

// Rate offers five note lengths from a whole note to a sixteenth. Its default index 2 is the
// quarter note, which matches the raw default of 2 in kParameters.
TEST(ParameterLayout, RateHasTheFiveNoteValues)
{
    TidemarkAudioProcessor processor;
    auto* rate =
        dynamic_cast<juce::AudioParameterChoice*>(processor.apvts.getParameter(ParamId::kRate));
    ASSERT_NE(rate, nullptr);
    const juce::StringArray expected{"1/1", "1/2", "1/4", "1/8", "1/16"};
    EXPECT_EQ(rate->choices, expected);
    EXPECT_EQ(rate->getIndex(), 2);
    EXPECT_EQ(rate->getCurrentChoiceName(), "1/4");
}

} // namespace
