// The built VST3 bundle hosted by JUCE's own VST3 hosting, as a JUCE-based host loads it: the
// channel layouts it takes, the pump locked to the host's play head, and the state round trip
// through the hosted instance.

#include "ScriptedPlayHead.h"
#include "hosts_common.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using hosts::kBlockSize;
using hosts::kInputLevel;
using hosts::kSampleRate;

// The host's message thread is the test's main thread, for the whole run.
class JuceRuntime final : public ::testing::Environment
{
public:
    // The JUCE initialiser lives from before the first test until after the last one.
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// The environment is registered during static initialisation, and gtest takes ownership of it.
[[maybe_unused]] auto* const juceRuntime = ::testing::AddGlobalTestEnvironment(new JuceRuntime);

// A host is given the bundle, <name>.vst3, which holds the binary in Contents/<arch>-linux.
juce::String bundlePath()
{
    // Going up three levels from the binary passes the arch directory and Contents, landing on the
    // .vst3 directory.
    return juce::File(TIDEMARK_VST3_BINARY)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getFullPathName();
}

//==============================================================================
// One hosted instance of the bundle with the host's play head installed.
class Vst3Host
{
public:
    Vst3Host()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        // The bundle is scanned as a host would scan it; exactly one plug-in type is accepted.
        format.findAllTypesForFile(types, bundlePath());
        if (types.size() != 1)
        {
            error = "expected one plug-in in the bundle, found " + juce::String(types.size());
            return;
        }
        // On failure JUCE leaves the plugin null and fills error, which the tests print.
        plugin = format.createInstanceFromDescription(*types[0], kSampleRate,
                                                      static_cast<int>(kBlockSize), error);
        if (plugin != nullptr)
            plugin->setPlayHead(&playHead);
    }

    ~Vst3Host()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    bool isLoaded() const { return plugin != nullptr; }

    // The same channel set is asked for on input and output. If the plug-in refuses the layout, it
    // returns false without preparing.
    bool prepare(const juce::AudioChannelSet& channels)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(channels);
        layout.outputBuses.add(channels);
        if (!plugin->setBusesLayout(layout))
            return false;
        plugin->prepareToPlay(kSampleRate, static_cast<int>(kBlockSize));
        return true;
    }

    // The hosted parameter with the given plug-in parameter ID, found by the name it shows.
    juce::AudioProcessorParameter* parameter(const std::string& id) const
    {
        // The match goes through the display name, cut to 64 characters, of the kParameters entry
        // with this ID. The first matching hosted parameter wins; when there is none, a non-fatal
        // failure is recorded and null comes back.
        for (const auto& range : hosts::kParameters)
            if (id == range.id)
                for (auto* p : plugin->getParameters())
                    if (p->getName(64) == range.name)
                        return p;
        ADD_FAILURE() << "the hosted plug-in shows no parameter for " << id;
        return nullptr;
    }

    // A host sets a parameter through its normalised value.
    void setParameter(const std::string& id, float plain)
    {
        // An ID missing from kParameters changes nothing; for a known ID, the plain value is
        // normalised by that parameter's range.
        for (const auto& range : hosts::kParameters)
            if (auto* p = id == range.id ? parameter(id) : nullptr)
                p->setValueNotifyingHost(range.toNormalised(plain));
    }

    std::vector<float> render(size_t numSamples)
    {
        // The buffer is processed in place, so the input channel count decides its size.
        const int channels = plugin->getTotalNumInputChannels();
        juce::AudioBuffer<float> buffer(channels, static_cast<int>(kBlockSize));
        juce::MidiBuffer midi;
        std::vector<float> gain;
        gain.reserve(numSamples);
        while (gain.size() < numSamples)
        {
            const auto n = std::min(kBlockSize, numSamples - gain.size());
            // avoidReallocating keeps the storage for a shorter last block. The input is refilled
            // each block because processBlock overwrote it with output.
            buffer.setSize(channels, static_cast<int>(n), false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), kInputLevel,
                                                  static_cast<int>(n));
            // The play head's frame is rebuilt from the transport before each block, rolling or
            // stopped.
            playHead.frame = transport.rolling ? playingAt(transport.bpm, transport.beat)
                                               : stoppedAt(transport.bpm, transport.beat);
            plugin->processBlock(buffer, midi);
            for (size_t i = 0; i < n; ++i)
                gain.push_back(buffer.getSample(0, static_cast<int>(i)) / kInputLevel);
            // The trace is recorded before the transport advances, so the entry starts where the
            // block began.
            song.record(transport, n);
            transport.advance(n);
        }
        return gain;
    }

    // Declared before the plug-in, which keeps a pointer to it until it is deleted.
    ScriptedPlayHead playHead;
    hosts::Transport transport;
    hosts::SongTrace song;
    // Declared after the play head, so the plug-in is destroyed first.
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String error;
};

juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioChannelSet& in,
                                           const juce::AudioChannelSet& out)
{
    // One bus each way.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

//==============================================================================
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet in;
    juce::AudioChannelSet out;
    bool accepted;
};

// gtest prints a case by its name rather than by its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string layoutCaseName(const ::testing::TestParamInfo<LayoutCase>& info)
{
    return info.param.name;
}

class Vst3Layouts : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(Vst3Layouts, HostNegotiatesOnlyMatchingMonoOrStereo)
{
    const auto& c = GetParam();
    Vst3Host host;
    ASSERT_TRUE(host.isLoaded()) << host.error;

    const auto layout = layoutOf(c.in, c.out);
    // A refused layout must also be refused by setBusesLayout and leave the stereo layout in
    // place.
    EXPECT_EQ(c.accepted, host.plugin->checkBusesLayoutSupported(layout));
    EXPECT_EQ(c.accepted, host.plugin->setBusesLayout(layout));
    if (c.accepted)
        EXPECT_EQ(layout, host.plugin->getBusesLayout());
    else
        EXPECT_EQ(layoutOf(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()),
                  host.plugin->getBusesLayout());
}

using Set = juce::AudioChannelSet;
// Only mono to mono and stereo to stereo are accepted; mixed or wider layouts are refused.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Vst3Layouts,
    ::testing::Values(LayoutCase{"MonoToMono", Set::mono(), Set::mono(), true},
                      LayoutCase{"StereoToStereo", Set::stereo(), Set::stereo(), true},
                      LayoutCase{"MonoToStereo", Set::mono(), Set::stereo(), false},
                      LayoutCase{"StereoToMono", Set::stereo(), Set::mono(), false},
                      LayoutCase{"ThreeChannels", Set::createLCR(), Set::createLCR(), false},
                      LayoutCase{"Quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false},
                      LayoutCase{"FivePointOne", Set::create5point1(), Set::create5point1(),
                                 false}),
    layoutCaseName);

//==============================================================================
class Vst3Pump : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, which then never runs on an unprepared
        // plug-in.
        ASSERT_TRUE(host.isLoaded()) << host.error;
        ASSERT_TRUE(host.prepare(juce::AudioChannelSet::stereo()));
    }

    Vst3Host host;
};

class Vst3SongPosition : public Vst3Pump, public ::testing::WithParamInterface<hosts::SongScene>
{
};

TEST_P(Vst3SongPosition, DipsSitOnTheSongsCycleGrid)
{
    hosts::expectSceneOnSongGrid(host, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scenes, Vst3SongPosition, ::testing::ValuesIn(hosts::kSongScenes),
                         hosts::sceneName);

class Vst3PumpStopped : public Vst3Pump, public ::testing::WithParamInterface<double>
{
};

TEST_P(Vst3PumpStopped, RunsOnFromItsOwnPhase)
{
    hosts::expectDipsRunOnWhileStopped(host, GetParam());
}

INSTANTIATE_TEST_SUITE_P(TempoWhileStopped, Vst3PumpStopped,
                         ::testing::ValuesIn(hosts::kStoppedTempos), hosts::stoppedTempoName);

TEST(Vst3Mono, OneChannelPumpsOnTheBeatGrid)
{
    Vst3Host host;
    ASSERT_TRUE(host.isLoaded()) << host.error;
    ASSERT_TRUE(host.prepare(juce::AudioChannelSet::mono()));
    // Checks that the mono layout really took effect before pumping.
    ASSERT_EQ(1, host.plugin->getTotalNumInputChannels());
    hosts::expectSceneOnSongGrid(host, hosts::kSongScenes.front());
}

//==============================================================================
class Vst3State : public ::testing::TestWithParam<hosts::ParameterSet>
{
};

// The framework snaps a host's normalised value to the parameter's step, so values are compared
// with what the parameters hold, not with the decimals that were sent.
TEST_P(Vst3State, RestoredInstanceHoldsEveryParameter)
{
    const auto& values = GetParam().values;
    Vst3Host original;
    ASSERT_TRUE(original.isLoaded()) << original.error;
    ASSERT_TRUE(original.prepare(juce::AudioChannelSet::stereo()));
    for (const auto& [id, value] : values)
        original.setParameter(id, value);
    original.render(kBlockSize);
    juce::MemoryBlock saved;
    original.plugin->getStateInformation(saved);

    Vst3Host restored;
    ASSERT_TRUE(restored.isLoaded()) << restored.error;
    ASSERT_TRUE(restored.prepare(juce::AudioChannelSet::stereo()));
    restored.plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));

    for (const auto& range : hosts::kParameters)
        ASSERT_NE(nullptr, restored.parameter(range.id));
    for (const auto& range : hosts::kParameters)
    {
        // The expected value is normalised in the same way setParameter sends it, so the check is
        // done in normalised units.
        const float expected = range.toNormalised(values.at(range.id));
        EXPECT_NEAR(expected, restored.parameter(range.id)->getValue(), 1.0e-5f) << range.id;
        // Both instances must show the same text for every parameter.
        EXPECT_EQ(original.parameter(range.id)->getCurrentValueAsText(),
                  restored.parameter(range.id)->getCurrentValueAsText())
            << range.id;
    }
    juce::MemoryBlock resaved;
    restored.plugin->getStateInformation(resaved);
    EXPECT_TRUE(saved == resaved) << "saving the restored instance gives other data";

    // The set's rate value is used directly as the index into kRateChoices, so it must be a whole
    // choice index.
    const auto rateIndex = static_cast<size_t>(values.at(ParamId::kRate));
    EXPECT_EQ(juce::String(kRateChoices[rateIndex]),
              restored.parameter(ParamId::kRate)->getCurrentValueAsText());

    // Both instances play the same transport from the start: once the gain smoothing has
    // forgotten their different pasts, their output is the same.
    original.transport = {};
    // Both instances render two cycles, and only the second is compared, once the smoothing has
    // settled.
    const auto cycle = static_cast<size_t>(hosts::cycleSamples(120.0, 4.0));
    const auto originalGain = original.render(2 * cycle);
    const auto restoredGain = restored.render(2 * cycle);
    // ASSERT stops at the first sample that differs, naming it.
    for (size_t i = cycle; i < 2 * cycle; ++i)
        ASSERT_NEAR(originalGain[i], restoredGain[i], 1.0e-6f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(ParameterSets, Vst3State, ::testing::ValuesIn(hosts::kParameterSets),
                         hosts::parameterSetName);

} // namespace
