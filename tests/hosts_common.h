#pragma once

// What the host tests share: the host's song (its transport over time), scenes that every host
// plays to the plug-in, the check that the pump's dips sit on the song's cycle grid, and the
// parameter values the state tests save and restore.
//
// A host here is any class with a `transport` (hosts::Transport, rolling on by itself while it
// plays), `setParameter(id, plainValue)` for the next block, `render(numSamples)`, which feeds a
// constant input in blocks of kBlockSize and returns the gain the plug-in applied per sample, and
// `song`, the host's own record of where its song was at every sample rendered so far.

#include "ParameterIds.h"
#include "PumpCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    double beat = 0.0; // quarter notes since the start of the song
    int64_t frame = 0;

    double beatsPerSample() const { return rolling ? bpm / (60.0 * kSampleRate) : 0.0; }

    void advance(size_t numSamples)
    {
        beat += static_cast<double>(numSamples) * beatsPerSample();
        frame += static_cast<int64_t>(numSamples);
    }
};

// Where the host's song was at every sample a host rendered, and how far it moved per sample.
struct SongTrace
{
    std::vector<double> beat;
    std::vector<double> step;

    void record(const Transport& transport, size_t numSamples)
    {
        for (size_t i = 0; i < numSamples; ++i)
        {
            beat.push_back(transport.beat + static_cast<double>(i) * transport.beatsPerSample());
            step.push_back(transport.beatsPerSample());
        }
    }

    bool rolling(size_t sample) const { return step[sample] > 0.0; }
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

//==============================================================================
// The sample at which the default curve, smoothed over 2 ms from full gain, falls through the
// middle of its dip, for a cycle of `cycle` samples that starts at the (fractional) sample
// `cycleStart`: where a plug-in locked to the song shows the dip.
inline size_t dipOfCycleStartingAt(double cycleStart, double cycle)
{
    const auto curve = makeCurveConstants(2.0f, 45.0f, -0.4f);
    const float coeff = 1.0f - std::exp(-1.0f / (static_cast<float>(kSampleRate) * 0.002f));
    const float middle = 1.0f - kDefaultDepth * 0.5f;
    float gain = 1.0f;
    auto sample = static_cast<size_t>(std::ceil(cycleStart));
    for (;; ++sample)
    {
        const double p = (static_cast<double>(sample) - cycleStart) / cycle;
        gain += (pumpCurve(static_cast<float>(p), kDefaultDepth, curve) - gain) * coeff;
        if (gain < middle || p >= 1.0)
            return sample;
    }
}

// Every dip the song asks for: a cycle starts wherever the rolling song passes a whole number of
// cycles (`beatsPerCycle` quarter notes each) from the song's start.
inline std::vector<size_t> songGridDips(const SongTrace& song, double beatsPerCycle)
{
    std::vector<size_t> dips;
    for (size_t j = 0; j < song.beat.size(); ++j)
    {
        if (!song.rolling(j))
            continue;
        const double cycleSamplesHere = beatsPerCycle / song.step[j];
        const bool movedOn = j > 0 && song.rolling(j - 1) &&
                             std::abs(song.beat[j] - song.beat[j - 1] - song.step[j - 1]) < 1.0e-9;
        if (!movedOn)
        {
            // Rolling from here on: a cycle starts here only on a whole number of cycles.
            if (std::fmod(song.beat[j], beatsPerCycle) == 0.0)
                dips.push_back(dipOfCycleStartingAt(static_cast<double>(j), cycleSamplesHere));
            continue;
        }
        const double before = song.beat[j - 1];
        const double nextStart = std::floor(before / beatsPerCycle + 1.0) * beatsPerCycle;
        if (nextStart <= song.beat[j])
        {
            const double at = static_cast<double>(j - 1) + (nextStart - before) / song.step[j - 1];
            dips.push_back(dipOfCycleStartingAt(at, beatsPerCycle / song.step[j - 1]));
        }
    }
    return dips;
}

// The dips lie on the song's cycle grid to within one sample while the song rolls, one for each
// cycle start, so the period is exact too. While the song stands still the pump runs on by
// itself; those dips are not the song's.
inline void expectDipsOnSongGrid(const std::vector<float>& gain, const SongTrace& song,
                                 double beatsPerCycle)
{
    ASSERT_EQ(gain.size(), song.beat.size());
    const auto found = dipStarts(gain);
    auto expected = songGridDips(song, beatsPerCycle);
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [&](size_t at) { return at >= gain.size(); }),
                   expected.end());
    ASSERT_GE(expected.size(), 3u) << "the scene is too short to show the grid";

    const auto near = [](const std::vector<size_t>& dips, size_t at)
    {
        return std::any_of(dips.begin(), dips.end(),
                           [at](size_t d) { return (d > at ? d - at : at - d) <= 1; });
    };
    for (auto at : expected)
        EXPECT_TRUE(near(found, at)) << "no dip within one sample of " << at;
    for (auto at : found)
        EXPECT_TRUE(!song.rolling(at) || near(expected, at))
            << "dip at " << at << " is off the song's grid";
}

//==============================================================================
// A host plays its song: the plug-in's gain and the song, side by side, from the first sample.
struct SongChange
{
    size_t atBlock; // the change takes effect at the start of this block
    enum Kind
    {
        Locate,
        Stop,
        Start,
        Tempo
    } kind;
    double value = 0.0; // the quarter note to locate to, or the new tempo
};

struct SongScene
{
    const char* name;
    Transport start;
    int rateIndex; // the choice to set, or -1 to keep the default "1/4"
    size_t numBlocks;
    std::vector<SongChange> changes;
};

inline void PrintTo(const SongScene& scene, std::ostream* os)
{
    *os << scene.name;
}

inline std::string sceneName(const ::testing::TestParamInfo<SongScene>& info)
{
    return info.param.name;
}

inline double beatsPerCycleOf(const SongScene& scene)
{
    return kBeatsPerCycle[static_cast<size_t>(scene.rateIndex < 0 ? 2 : scene.rateIndex)];
}

inline void applyChange(Transport& transport, const SongChange& change)
{
    switch (change.kind)
    {
        case SongChange::Locate:
            transport.beat = change.value;
            break;
        case SongChange::Stop:
            transport.rolling = false;
            break;
        case SongChange::Start:
            transport.rolling = true;
            break;
        case SongChange::Tempo:
            transport.bpm = change.value;
            break;
    }
}

// Plays the scene block by block and returns the gain of every sample.
template <typename Host> std::vector<float> playScene(Host& host, const SongScene& scene)
{
    host.transport = scene.start;
    if (scene.rateIndex >= 0)
        host.setParameter(ParamId::kRate, static_cast<float>(scene.rateIndex));
    std::vector<float> gain;
    for (size_t block = 0; block < scene.numBlocks; ++block)
    {
        for (const auto& change : scene.changes)
            if (change.atBlock == block)
                applyChange(host.transport, change);
        const auto blockGain = host.render(kBlockSize);
        gain.insert(gain.end(), blockGain.begin(), blockGain.end());
    }
    return gain;
}

template <typename Host> void expectSceneOnSongGrid(Host& host, const SongScene& scene)
{
    const auto gain = playScene(host, scene);
    expectDipsOnSongGrid(gain, host.song, beatsPerCycleOf(scene));
}

// Rolling from the song's start at each tempo and rate, then the moves a user makes while the
// song plays. Positions after a move lie where the curve holds full gain (past attack and
// release), so that the move itself makes no dip. About 94 blocks make a second.
inline const std::vector<SongScene> kSongScenes{
    {"From120At1_4", {120.0, true, 0.0, 0}, -1, 470, {}},
    {"From120At1_8", {120.0, true, 0.0, 0}, 3, 470, {}},
    {"From90At1_2", {90.0, true, 0.0, 0}, 1, 750, {}},
    {"From140At1_1", {140.0, true, 0.0, 0}, 0, 800, {}},
    {"From150At1_16", {150.0, true, 0.0, 0}, 4, 300, {}},
    {"From93At1_4", {93.0, true, 0.0, 0}, -1, 470, {}},
    {"StartInTheMiddleOfBar3", {120.0, true, 10.6, 0}, -1, 470, {}},
    {"StartFromStandstillMidBar", {120.0, false, 10.6, 0}, -1, 560, {{90, SongChange::Start}}},
    {"RelocateWhilePlaying", {120.0, true, 0.0, 0}, -1, 560, {{280, SongChange::Locate, 33.75}}},
    {"StopAndStartAgain",
     {120.0, true, 0.0, 0},
     -1,
     700,
     {{220, SongChange::Stop}, {320, SongChange::Start}}},
    {"TempoChangeWhilePlaying", {120.0, true, 0.0, 0}, 3, 700, {{220, SongChange::Tempo, 93.0}}},
};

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
    {ParamId::kRate, "Rate", 0.0f, 4.0f},      {ParamId::kDepth, "Depth", 0.0f, 1.0f},
    {ParamId::kAttack, "Attack", 0.5f, 20.0f}, {ParamId::kRelease, "Release", 5.0f, 95.0f},
    {ParamId::kShape, "Shape", -1.0f, 1.0f},   {ParamId::kOn, "On/Off", 0.0f, 1.0f},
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
     {{ParamId::kRate, 3.0f},
      {ParamId::kDepth, 0.5f},
      {ParamId::kAttack, 5.0f},
      {ParamId::kRelease, 30.0f},
      {ParamId::kShape, 0.3f},
      {ParamId::kOn, 1.0f}}},
    {"WholeNotesSwitchedOff",
     {{ParamId::kRate, 0.0f},
      {ParamId::kDepth, 1.0f},
      {ParamId::kAttack, 0.5f},
      {ParamId::kRelease, 95.0f},
      {ParamId::kShape, -1.0f},
      {ParamId::kOn, 0.0f}}},
};
} // namespace hosts
