// The LV2 build's play head between the host's time:Position events and the processor, block by
// block, in the ways LV2 hosts send their song position: the processor plays exactly while the
// host's song rolls, and its cycle follows the song. The lilv host tests check the same scenes
// on the built bundle by ear (where the dips fall); this one sees what the display is told.

#include "EngineFixture.h"
#include "Lv2HostStyles.h"
#include "SongPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using hosts::kBlockSize;

// The processor behind the play head, run the way the LV2 client runs it: the block's events
// read, the block processed, the song position moved on.
class InProcessLv2Host
{
public:
    explicit InProcessLv2Host(const hosts::Lv2HostStyle& style)
        : positions(style, urids), playHead(urids.mapFeature, hosts::kSampleRate),
          engine(2, hosts::kSampleRate), events(urids)
    {
        engine.processor.setPlayHead(&playHead);
    }

    void setParameter(const std::string& id, float plainValue) { engine.set(id, plainValue); }

    std::vector<float> render(size_t numSamples)
    {
        const auto n = static_cast<int>(numSamples);
        auto buffer = engine_test::makeConstant(2, n, hosts::kInputLevel);
        readEvents(writeEvents());

        const bool rolling = transport.rolling;
        song.record(transport, numSamples);
        transport.advance(numSamples);
        engine.process(buffer);
        playHead.advance(static_cast<uint32_t>(numSamples));
        positions.blockDone(transport);

        blocks.push_back({rolling, engine.processor.displayPlaying.load(), transport.beat,
                          engine.processor.displayPhase.load()});
        std::vector<float> gain(buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        for (auto& g : gain)
            g /= hosts::kInputLevel;
        return gain;
    }

    struct Block
    {
        bool songRolled;
        bool displayPlaying;
        double songBeatAfter; // where the next block starts
        float displayPhase;
    };

    hosts::Transport transport;
    hosts::SongTrace song;
    std::vector<Block> blocks;

private:
    const LV2_Atom_Sequence& writeEvents()
    {
        positions.writeBlockStart(events.begin(), transport);
        return events.end();
    }

    void readEvents(const LV2_Atom_Sequence& sequence)
    {
        LV2_ATOM_SEQUENCE_FOREACH(&sequence, event)
        playHead.readNewInfo(event);
    }

    hosts::UridTable urids;
    hosts::PositionWriter positions;
    tidemark::lv2::SongPlayHead playHead;
    engine_test::EngineHarness engine;
    hosts::EventSequence events;
};

// How far apart two cycle positions are, the short way round the cycle.
double cycleDistance(double a, double b)
{
    const double d = std::abs(a - b);
    return std::min(d, 1.0 - d);
}

class Lv2PlayHead
    : public ::testing::TestWithParam<std::tuple<hosts::Lv2HostStyle, hosts::SongScene>>
{
};

TEST_P(Lv2PlayHead, ProcessorPlaysWhileTheSongRollsAndFollowsIt)
{
    const auto& [style, scene] = GetParam();
    InProcessLv2Host host(style);
    hosts::playScene(host, scene);

    const double beatsPerCycle = hosts::beatsPerCycleOf(scene);
    for (size_t k = 0; k < host.blocks.size(); ++k)
    {
        const auto& block = host.blocks[k];
        ASSERT_EQ(block.songRolled, block.displayPlaying) << "block " << k;
        const double songCycle = engine_test::cyclePositionOf(block.songBeatAfter, beatsPerCycle);
        ASSERT_TRUE(!block.songRolled || cycleDistance(songCycle, block.displayPhase) < 1.0e-5)
            << "block " << k << ": the song is at " << songCycle << " of its cycle, the display at "
            << block.displayPhase;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostStylesAndScenes, Lv2PlayHead,
    ::testing::Combine(::testing::ValuesIn(hosts::kLv2HostStyles),
                       ::testing::ValuesIn(hosts::kSongScenes)),
    hosts::styleAndSceneName<::testing::TestParamInfo<Lv2PlayHead::ParamType>>);

//==============================================================================
// A time:Position with any set of keys, each a double (LV2 hosts use floats, longs and ints too;
// the play head reads them all as numbers).
struct OddPosition
{
    const char* name;
    std::vector<std::pair<const char*, double>> keys;
    double expectedTempo; // the tempo the processor goes on with
};

void PrintTo(const OddPosition& position, std::ostream* os)
{
    *os << position.name;
}

class Lv2PlayHeadOddValues : public ::testing::TestWithParam<OddPosition>
{
};

// Whatever a host sends, the pump goes on: finite output, its cycle position inside the cycle,
// and a tempo it can use.
TEST_P(Lv2PlayHeadOddValues, PumpGoesOnWithAUsableTempo)
{
    hosts::UridTable urids;
    tidemark::lv2::SongPlayHead playHead(urids.mapFeature, hosts::kSampleRate);
    engine_test::EngineHarness engine(2, hosts::kSampleRate);
    engine.processor.setPlayHead(&playHead);

    const auto send = [&](const std::vector<std::pair<const char*, double>>& keys)
    {
        hosts::EventSequence events(urids);
        LV2_Atom_Forge& forge = events.begin();
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_TIME__Position));
        for (const auto& [key, value] : keys)
        {
            lv2_atom_forge_key(&forge, urids.map(key));
            lv2_atom_forge_double(&forge, value);
        }
        lv2_atom_forge_pop(&forge, &object);
        LV2_ATOM_SEQUENCE_FOREACH(&events.end(), event)
        playHead.readNewInfo(event);
    };
    const auto play = [&]
    {
        auto buffer = engine_test::makeSignal(2, 512);
        engine.process(buffer);
        playHead.advance(512);
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < 512; ++j)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, j)));
    };

    send({{LV2_TIME__speed, 1.0}, {LV2_TIME__beat, 3.5}, {LV2_TIME__beatsPerMinute, 90.0}});
    play();
    send(GetParam().keys);
    for (int block = 0; block < 4; ++block)
        play();

    const float phase = engine.processor.displayPhase.load();
    EXPECT_TRUE(phase >= 0.0f && phase < 1.0f) << phase;
    EXPECT_EQ(GetParam().expectedTempo, engine.processor.lastBpm);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, Lv2PlayHeadOddValues,
    ::testing::Values(
        OddPosition{"NoKeysAtAll", {}, 90.0},
        OddPosition{"ZeroTempo", {{LV2_TIME__speed, 1.0}, {LV2_TIME__beatsPerMinute, 0.0}}, 90.0},
        OddPosition{
            "NegativeTempo", {{LV2_TIME__speed, 1.0}, {LV2_TIME__beatsPerMinute, -120.0}}, 90.0},
        OddPosition{"NaNTempo", {{LV2_TIME__speed, 1.0}, {LV2_TIME__beatsPerMinute, kNaN}}, 90.0},
        OddPosition{
            "InfiniteTempo", {{LV2_TIME__speed, 1.0}, {LV2_TIME__beatsPerMinute, kInf}}, 90.0},
        OddPosition{"ZeroBeatUnit",
                    {{LV2_TIME__speed, 1.0},
                     {LV2_TIME__beatUnit, 0.0},
                     {LV2_TIME__beatsPerMinute, 120.0},
                     {LV2_TIME__beat, 2.0}},
                    90.0},
        OddPosition{
            "NaNBeat",
            {{LV2_TIME__speed, 1.0}, {LV2_TIME__beat, kNaN}, {LV2_TIME__beatsPerMinute, 120.0}},
            120.0},
        OddPosition{"InfiniteBar",
                    {{LV2_TIME__speed, 1.0},
                     {LV2_TIME__bar, kInf},
                     {LV2_TIME__barBeat, 1.0},
                     {LV2_TIME__beatsPerBar, 4.0}},
                    90.0},
        OddPosition{"NaNSpeed", {{LV2_TIME__speed, kNaN}, {LV2_TIME__beat, 7.25}}, 90.0},
        OddPosition{"HugeBeatsPerBar",
                    {{LV2_TIME__speed, 1.0},
                     {LV2_TIME__bar, 3.0},
                     {LV2_TIME__barBeat, 1.0},
                     {LV2_TIME__beatsPerBar, 1.0e300}},
                    90.0},
        OddPosition{
            "BeatUnitEight",
            {{LV2_TIME__speed, 1.0}, {LV2_TIME__beatUnit, 8.0}, {LV2_TIME__beatsPerMinute, 240.0}},
            120.0}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
