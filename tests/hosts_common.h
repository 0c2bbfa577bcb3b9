#pragma once

// What the host tests share: reading the pump's dips out of a rendered gain, the transport scenes
// every host plays to the plug-in, and the parameter values the state tests save and restore.
//
// A host here is any class with a `transport` (hosts::Transport, rolling on by itself while it
// plays), `setParameter(id, plainValue)` for the next block and `render(numSamples)`, which feeds
// a constant input in blocks of kBlockSize and returns the gain the plug-in applied per sample.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace hosts
{
inline constexpr double kSampleRate = 48000.0;
inline constexpr size_t kBlockSize = 512;
inline constexpr float kInputLevel = 0.5f;
inline constexpr float kDefaultDepth = 0.8f;

// The host's transport at the start of the next block.
struct Transport
{
    double bpm = 120.0;
    bool rolling = true;
    double beat = 0.0; // quarter notes since the start of the timeline
    int64_t frame = 0;

    void advance(size_t numSamples)
    {
        if (rolling)
            beat += static_cast<double>(numSamples) * bpm / (60.0 * kSampleRate);
        frame += static_cast<int64_t>(numSamples);
    }
};

inline double cycleSamples(double bpm, double beatsPerCycle)
{
    return beatsPerCycle * 60.0 / bpm * kSampleRate;
}

// Where the gain falls through the middle of its dip: one sample per cycle, shortly after the
// cycle starts (the fall takes the attack share of the cycle and the 2 ms smoothing).
inline std::vector<size_t> dipStarts(const std::vector<float>& gain, float depth = kDefaultDepth)
{
    const float middle = 1.0f - depth * 0.5f;
    std::vector<size_t> starts;
    for (size_t i = 1; i < gain.size(); ++i)
        if (gain[i - 1] >= middle && gain[i] < middle)
            starts.push_back(i);
    return starts;
}

inline std::vector<size_t> dipsFrom(const std::vector<size_t>& starts, size_t first)
{
    std::vector<size_t> result;
    for (auto s : starts)
        if (s >= first)
            result.push_back(s);
    return result;
}

// True when a dip found at `sample` belongs to the cycle that starts at `cycleStart`: no earlier,
// and no later than the default attack (2 % of the cycle) plus a generous smoothing lag.
inline bool isDipOf(size_t sample, double cycleStart, double cycle)
{
    const double at = static_cast<double>(sample);
    return at >= cycleStart - 1.0 && at <= cycleStart + 0.02 * cycle + 250.0;
}

// True when the dips lie one cycle apart, to within the rounding of a cycle to whole samples.
inline bool isOneCycleApart(size_t earlier, size_t later, double cycle)
{
    return std::abs(static_cast<double>(later) - static_cast<double>(earlier) - cycle) <= 2.0;
}

//==============================================================================
struct PeriodCase
{
    double bpm;
    int rateIndex; // the choice to set, or -1 to keep the default "1/4"
    double beatsPerCycle;
};

inline void PrintTo(const PeriodCase& c, std::ostream* os)
{
    *os << c.bpm << " BPM, rate " << c.rateIndex;
}

inline std::string periodCaseName(const ::testing::TestParamInfo<PeriodCase>& info)
{
    const auto& c = info.param;
    return std::to_string(static_cast<int>(c.bpm)) + "bpm_" +
           (c.rateIndex < 0 ? std::string("defaultRate") : "rate" + std::to_string(c.rateIndex));
}

inline const std::vector<PeriodCase> kPeriodCases{
    {120.0, -1, 1.0}, {120.0, 3, 0.5}, {90.0, 1, 2.0}, {140.0, 0, 4.0}, {150.0, 4, 0.25},
};

// Rolling from the timeline's start: one dip per cycle of the tempo and rate, on the beat grid.
template <typename Host> void expectDipsEveryCycle(Host& host, const PeriodCase& c)
{
    host.transport.bpm = c.bpm;
    if (c.rateIndex >= 0)
        host.setParameter("pumprate", static_cast<float>(c.rateIndex));

    const double cycle = cycleSamples(c.bpm, c.beatsPerCycle);
    const auto starts = dipStarts(host.render(static_cast<size_t>(cycle * 4.5)));

    ASSERT_GE(starts.size(), 4u);
    for (size_t k = 0; k < starts.size(); ++k)
        EXPECT_TRUE(isDipOf(starts[k], static_cast<double>(k) * cycle, cycle))
            << "dip " << k << " at " << starts[k];
    for (size_t k = 1; k < starts.size(); ++k)
        EXPECT_TRUE(isOneCycleApart(starts[k - 1], starts[k], cycle))
            << "dips at " << starts[k - 1] << " and " << starts[k] << ", cycle " << cycle;
}

// The host jumps to three quarters into a cycle: the next cycle starts a quarter cycle later.
template <typename Host> void expectDipsFollowAJump(Host& host)
{
    const double cycle = cycleSamples(120.0, 1.0);
    const size_t jumpAt = 61 * kBlockSize; // about 1.3 cycles in
    auto gain = host.render(jumpAt);

    host.transport.beat = 10.75;
    const auto after = host.render(static_cast<size_t>(cycle * 2));
    gain.insert(gain.end(), after.begin(), after.end());

    const auto starts = dipsFrom(dipStarts(gain), jumpAt);
    const double jump = static_cast<double>(jumpAt);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_TRUE(isDipOf(starts[0], jump + 0.25 * cycle, cycle)) << starts[0];
    EXPECT_TRUE(isDipOf(starts[1], jump + 1.25 * cycle, cycle)) << starts[1];
}

// A stopped transport still reports a position, here one that fits no cycle: the pump runs on
// from its own phase, at the tempo the host reports.
template <typename Host> void expectDipsRunOnWhileStopped(Host& host, double stoppedBpm)
{
    const double cycle = cycleSamples(120.0, 1.0);
    const size_t stopAt = 70 * kBlockSize;
    auto gain = host.render(stopAt);

    host.transport = {stoppedBpm, false, 7.6, host.transport.frame};
    const double stoppedCycle = cycleSamples(stoppedBpm, 1.0);
    const auto after = host.render(static_cast<size_t>(stoppedCycle * 3));
    gain.insert(gain.end(), after.begin(), after.end());

    const double stop = static_cast<double>(stopAt);
    const double phaseAtStop = std::fmod(stop, cycle) / cycle;
    const double nextStart = stop + (1.0 - phaseAtStop) * stoppedCycle;
    const auto starts = dipsFrom(dipStarts(gain), stopAt);
    ASSERT_GE(starts.size(), 2u);
    for (size_t k = 0; k < starts.size(); ++k)
        EXPECT_TRUE(
            isDipOf(starts[k], nextStart + static_cast<double>(k) * stoppedCycle, stoppedCycle))
            << "dip " << k << " at " << starts[k];
}

inline const std::vector<double> kStoppedTempos{120.0, 60.0};

inline std::string stoppedTempoName(const ::testing::TestParamInfo<double>& info)
{
    return std::to_string(static_cast<int>(info.param)) + "bpm";
}

//==============================================================================
// A parameter as the host sees it: its ID, its name and its plain range.
struct ParameterRange
{
    const char* id;
    const char* name;
    float start;
    float end;

    float toNormalised(float plain) const { return (plain - start) / (end - start); }
};

inline const std::vector<ParameterRange> kParameters{
    {"pumprate", "Rate", 0.0f, 4.0f},      {"pumpdepth", "Depth", 0.0f, 1.0f},
    {"pumpattack", "Attack", 0.5f, 20.0f}, {"pumprelease", "Release", 5.0f, 95.0f},
    {"pumpshape", "Shape", -1.0f, 1.0f},   {"pumpon", "On/Off", 0.0f, 1.0f},
};

// Plain values for all six parameters, each away from its default.
struct ParameterSet
{
    const char* name;
    std::map<std::string, float> values;
};

inline void PrintTo(const ParameterSet& set, std::ostream* os)
{
    *os << set.name;
}

inline std::string parameterSetName(const ::testing::TestParamInfo<ParameterSet>& info)
{
    return info.param.name;
}

inline const std::vector<ParameterSet> kParameterSets{
    {"EighthsPumping",
     {{"pumprate", 3.0f},
      {"pumpdepth", 0.5f},
      {"pumpattack", 5.0f},
      {"pumprelease", 30.0f},
      {"pumpshape", 0.3f},
      {"pumpon", 1.0f}}},
    {"WholeNotesSwitchedOff",
     {{"pumprate", 0.0f},
      {"pumpdepth", 1.0f},
      {"pumpattack", 0.5f},
      {"pumprelease", 95.0f},
      {"pumpshape", -1.0f},
      {"pumpon", 0.0f}}},
};
} // namespace hosts
