#pragma once

#include "ParameterIds.h"

#include <array>
#include <cmath>

// The gain law of one pump cycle, shared by the audio thread and the gain-curve view so that the
// curve on screen is exactly the target gain the audio follows. Everything here is plain 32-bit
// arithmetic with one rounding per step (the sources are built without fused multiply-add).

// Quarter notes per cycle for each rate choice index.
inline constexpr std::array<double, 5> kBeatsPerCycle{4.0, 2.0, 1.0, 0.5, 0.25};
static_assert(kBeatsPerCycle.size() == kRateChoices.size(), "one cycle length per rate choice");

// Slices of one cycle in which levels are captured and drawn.
inline constexpr int kNumBins = 96;

// Per-parameter-set constants of the curve: attack share, release share, their sum, bend exponent.
struct CurveConstants
{
    float a;
    float r;
    float s;
    float k;
};

// attack and release are percent of a cycle, shape is -1..1 (the parameters' raw values).
inline CurveConstants makeCurveConstants(float attack, float release, float shape) noexcept
{
    constexpr float floor = 1.0e-4f;
    const float attackShare = attack * 0.01f;
    const float a = attackShare > floor ? attackShare : floor;
    const float releaseShare = release * 0.01f;
    const float rFloor = releaseShare > floor ? releaseShare : floor;
    const float r = (1.0f - a) < rFloor ? (1.0f - a) : rFloor;
    return {a, r, a + r, ::expf(shape * -1.6f)};
}

// Gain (1 = full volume) at cycle position p (0..1) for the given depth (0..1).
inline float pumpCurve(float p, float depth, const CurveConstants& c) noexcept
{
    float envelope = 0.0f;
    if (p < c.a)
        envelope = p / c.a;
    else if (p < c.s)
        envelope = 1.0f - ::powf((p - c.a) / c.r, c.k);
    return 1.0f - depth * envelope;
}

// Beats per cycle from the rate parameter's raw value: truncated to an index, clamped into 0..4.
inline double beatsPerCycle(float rawRate) noexcept
{
    // Compare before converting: a float outside int's range (or NaN) must not reach the cast.
    if (!(rawRate >= 1.0f))
        return kBeatsPerCycle[0];
    if (rawRate >= 4.0f)
        return kBeatsPerCycle[4];
    return kBeatsPerCycle[static_cast<size_t>(static_cast<int>(rawRate))];
}

// The slice of a cycle position, from the 64-bit phase; positions at or past 1 give the last slice.
inline int sliceOf(double p) noexcept
{
    const double scaled = p * kNumBins;
    if (!(scaled >= 0.0))
        return 0;
    return scaled >= kNumBins - 1 ? kNumBins - 1 : static_cast<int>(scaled);
}
