// The gain law of one cycle, the cycle length per rate choice and the slice of a position.
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using engine_test::caseName;

namespace
{

// Attack and release are percentages of one cycle, multiplied by 0.01 into the constants' a and r.
// Shape sets the exponent k that bends the release.
struct Shares
{
    float attack = 2.0f;
    float release = 45.0f;
    float shape = -0.4f;
};

// Inputs arrive through a volatile so the library exponential is evaluated at run time, as in the
// processor, rather than folded by the compiler with its own rounding.
CurveConstants constantsFor(Shares s)
{
    volatile float attack = s.attack;
    volatile float release = s.release;
    volatile float shape = s.shape;
    return makeCurveConstants(attack, release, shape);
}

// The attack and release are compared with EXPECT_EQ rather than EXPECT_NEAR, so the constants
// must hold exactly the float product of percent and 0.01. s is the sum of the two shares: 0.02 +
// 0.45 gives 0.47.
TEST(CurveConstants, DefaultsGiveTheDocumentedShares)
{
    const auto c = constantsFor({});
    EXPECT_EQ(c.a, 2.0f * 0.01f);
    EXPECT_EQ(c.r, 45.0f * 0.01f);
    EXPECT_EQ(c.s, c.a + c.r);
    EXPECT_NEAR(c.s, 0.47f, 1e-6f);
}

// Maps one shape value to the release exponent k expected from it, within the given tolerance. A
// tolerance of 0 makes the check exact.
struct ExponentCase
{
    float shape;
    float k;
    float tolerance;
};

class CurveExponent : public ::testing::TestWithParam<ExponentCase>
{
};

TEST_P(CurveExponent, BendFollowsTheShape)
{
    const auto& c = GetParam();
    // Attack and release stay at their defaults, so only the shape can move k.
    EXPECT_NEAR(constantsFor({2.0f, 45.0f, c.shape}).k, c.k, c.tolerance) << "shape " << c.shape;
}

// Shape 0 gives k of exactly 1, a straight release. Positive shape lowers k and negative shape
// raises it. The four rows fit k = 0.2019 raised to the shape: 0.2019^-1 ≈ 4.953 and 0.2019^-0.4 ≈
// 1.8965.
INSTANTIATE_TEST_SUITE_P(Table, CurveExponent,
                         ::testing::Values(ExponentCase{0.0f, 1.0f, 0.0f},
                                           ExponentCase{1.0f, 0.2019f, 1e-4f},
                                           ExponentCase{-1.0f, 4.953f, 1e-3f},
                                           ExponentCase{-0.4f, 1.8965f, 1e-4f}));

// a and r are the exact shares expected after flooring and after cutting the release to fit the
// cycle.
struct ShareCase
{
    const char* name;
    Shares shares;
    float a;
    float r;
};

class CurveShares : public ::testing::TestWithParam<ShareCase>
{
};

TEST_P(CurveShares, SharesAreFlooredAndFitInOneCycle)
{
    const auto& c = GetParam();
    const auto k = constantsFor(c.shares);
    EXPECT_EQ(k.a, c.a);
    EXPECT_EQ(k.r, c.r);
    EXPECT_EQ(k.s, k.a + k.r);
    EXPECT_LE(k.s, 1.0f);
}

// Shares below 0.01 percent are raised to 1e-4. A zero, negative or 0.001 percent share (0.00001)
// all land on that floor. With 20 and 95 percent, 0.2 + 0.95 exceeds one cycle, so the release is
// cut to 1 - 0.2 = 0.8. At 0.5 and 5 percent nothing is floored.
INSTANTIATE_TEST_SUITE_P(
    Table, CurveShares,
    ::testing::Values(ShareCase{"AttackFloor", {0.0f, 45.0f, 0.0f}, 1e-4f, 45.0f * 0.01f},
                      ShareCase{"TinyAttackFloor", {0.001f, 45.0f, 0.0f}, 1e-4f, 45.0f * 0.01f},
                      ShareCase{"ReleaseFloor", {2.0f, 0.0f, 0.0f}, 2.0f * 0.01f, 1e-4f},
                      ShareCase{"BothFloors", {-5.0f, -5.0f, 0.0f}, 1e-4f, 1e-4f},
                      ShareCase{"ReleaseCutToRestOfCycle",
                                {20.0f, 95.0f, 0.0f},
                                20.0f * 0.01f,
                                1.0f - 20.0f * 0.01f},
                      ShareCase{"RangeStarts", {0.5f, 5.0f, 0.0f}, 0.5f * 0.01f, 5.0f * 0.01f}),
    caseName);

// A release cut to 1 - a makes s exactly 1.0f, with no part of the cycle left to hold at full
// volume.
TEST(CurveShares, LongestAttackAndReleaseEndExactlyAtTheCycleEnd)
{
    const auto c = constantsFor({20.0f, 95.0f, -0.4f});
    EXPECT_EQ(c.s, 1.0f);
    // No hold: the gain is still below full volume just before the cycle ends.
    EXPECT_LT(pumpCurve(0.99f, 0.8f, c), 1.0f);
}

// One gain check: where in the cycle to look, at what depth, and what gain to expect there.
struct GainCase
{
    const char* name;
    Shares shares;
    float depth;
    // Position as a function of the constants, so cases can name a, s or points between them.
    float (*position)(const CurveConstants&);
    // Computes the expected gain from the same constants, so rows can follow a and r wherever
    // their shares put them.
    float (*expected)(const CurveConstants&, float depth);
    float tolerance;
};

// Ignores the constants, so a fixed position can fill the same function-pointer slot as positions
// derived from a, r or s.
float at(float p, const CurveConstants&)
{
    return p;
}

class CurveGain : public ::testing::TestWithParam<GainCase>
{
};

// A row with tolerance 0 demands exact equality. This holds at the start, at a, and at or after s,
// where the curve must land exactly on 1 or 1 - depth.
TEST_P(CurveGain, GainAtPosition)
{
    const auto& c = GetParam();
    const auto k = constantsFor(c.shares);
    const float p = c.position(k);
    const float gain = pumpCurve(p, c.depth, k);
    if (c.tolerance == 0.0f)
        EXPECT_EQ(gain, c.expected(k, c.depth)) << "p " << p;
    else
        EXPECT_NEAR(gain, c.expected(k, c.depth), c.tolerance) << "p " << p;
}

// The gain falls linearly from 1 at position 0 to 1 - depth at a. Halfway down the attack at depth
// 0.8, it is 1 - 0.4 = 0.6. From s to the cycle end it stays at full volume. With depth 1, the
// release rows show the gain at the release midpoint equal to 0.5^k: about 0.032 for shape -1 and
// about 0.87 for shape 1.
INSTANTIATE_TEST_SUITE_P(
    Table, CurveGain,
    ::testing::Values(GainCase{"StartIsFullVolume",
                               {},
                               0.8f,
                               [](auto& k) { return at(0.0f, k); },
                               [](auto&, float) { return 1.0f; },
                               0.0f},
                      GainCase{"AttackEndIsDeepest",
                               {},
                               0.8f,
                               [](auto& k) { return k.a; },
                               [](auto&, float d) { return 1.0f - d; },
                               0.0f},
                      GainCase{"HalfwayDownTheAttack",
                               {},
                               0.8f,
                               [](auto& k) { return k.a * 0.5f; },
                               [](auto&, float d) { return 1.0f - d * 0.5f; },
                               1e-6f},
                      GainCase{"ReleaseEndIsFullVolume",
                               {},
                               0.8f,
                               [](auto& k) { return k.s; },
                               [](auto&, float) { return 1.0f; },
                               0.0f},
                      GainCase{"HoldIsFullVolume",
                               {},
                               0.8f,
                               [](auto& k) { return at(0.9f, k); },
                               [](auto&, float) { return 1.0f; },
                               0.0f},
                      GainCase{"CycleEndIsFullVolume",
                               {},
                               0.8f,
                               [](auto& k) { return at(1.0f, k); },
                               [](auto&, float) { return 1.0f; },
                               0.0f},
                      GainCase{"ZeroDepthMidRelease",
                               {},
                               0.0f,
                               [](auto& k) { return k.a + 0.1f; },
                               [](auto&, float) { return 1.0f; },
                               0.0f},
                      GainCase{"ZeroDepthAtAttackEnd",
                               {},
                               0.0f,
                               [](auto& k) { return k.a; },
                               [](auto&, float) { return 1.0f; },
                               0.0f},
                      GainCase{"StraightReleaseHalfway",
                               {2.0f, 45.0f, 0.0f},
                               0.8f,
                               [](auto& k) { return k.a + k.r * 0.5f; },
                               [](auto&, float d) { return 1.0f - d * 0.5f; },
                               1e-6f},
                      GainCase{"NegativeShapeComesBackSlowly",
                               {2.0f, 45.0f, -1.0f},
                               1.0f,
                               [](auto& k) { return k.a + k.r * 0.5f; },
                               [](auto&, float) { return std::pow(0.5f, 4.953f); },
                               1e-3f},
                      GainCase{"PositiveShapeComesBackQuickly",
                               {2.0f, 45.0f, 1.0f},
                               1.0f,
                               [](auto& k) { return k.a + k.r * 0.5f; },
                               [](auto&, float) { return std::pow(0.5f, 0.2019f); },
                               1e-3f},
                      GainCase{"FullDepthAttackEndIsSilent",
                               {0.5f, 5.0f, 1.0f},
                               1.0f,
                               [](auto& k) { return k.a; },
                               [](auto&, float) { return 0.0f; },
                               0.0f}),
    caseName);

// Sweeps 1001 evenly spaced positions for the default shares and for both extremes of share and
// shape. At depth 0.8, no gain may fall below 0.2 (allowing 1e-6 of rounding) or rise above 1.
TEST(CurveGain, StaysWithinFullVolumeAndOneMinusDepthOverTheCycle)
{
    for (const Shares shares : {Shares{}, Shares{0.5f, 5.0f, -1.0f}, Shares{20.0f, 95.0f, 1.0f}})
    {
        const auto k = constantsFor(shares);
        for (int i = 0; i <= 1000; ++i)
        {
            const float gain = pumpCurve(static_cast<float>(i) / 1000.0f, 0.8f, k);
            ASSERT_GE(gain, 1.0f - 0.8f - 1e-6f) << i;
            ASSERT_LE(gain, 1.0f) << i;
        }
    }
}

// Maps a raw rate value to the cycle length in beats that beatsPerCycle should return.
struct BeatsCase
{
    float rawRate;
    double beats;
};

class BeatsPerCycle : public ::testing::TestWithParam<BeatsCase>
{
};

TEST_P(BeatsPerCycle, RawRateIsTruncatedAndClamped)
{
    EXPECT_EQ(beatsPerCycle(GetParam().rawRate), GetParam().beats) << GetParam().rawRate;
}

// The raw rate is truncated toward zero and clamped to 0..4, and each step halves the cycle: 0
// gives 4 beats, 4 gives 0.25. 2.9 truncates to 2 and gives 1 beat, and 7 clamps to 4. Negative
// values, -1e30 and NaN all fall back to 4 beats, like 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BeatsPerCycle,
    ::testing::Values(BeatsCase{0.0f, 4.0}, BeatsCase{1.0f, 2.0}, BeatsCase{2.0f, 1.0},
                      BeatsCase{3.0f, 0.5}, BeatsCase{4.0f, 0.25}, BeatsCase{2.9f, 1.0},
                      BeatsCase{7.0f, 0.25}, BeatsCase{-1.0f, 4.0}, BeatsCase{-0.5f, 4.0},
                      BeatsCase{1e30f, 0.25}, BeatsCase{-1e30f, 4.0},
                      BeatsCase{std::numeric_limits<float>::quiet_NaN(), 4.0}));

// Maps a cycle position in double precision to the slice index sliceOf should return.
struct SliceCase
{
    double p;
    int slice;
};

class SliceOf : public ::testing::TestWithParam<SliceCase>
{
};

TEST_P(SliceOf, PositionToSlice)
{
    EXPECT_EQ(sliceOf(GetParam().p), GetParam().slice) << GetParam().p;
}

INSTANTIATE_TEST_SUITE_P(Table, SliceOf,
                         ::testing::Values(SliceCase{0.0, 0}, SliceCase{0.5, 48},
                                           SliceCase{std::nextafter(1.0, 0.0), 95},
                                           SliceCase{1.0, 95}, SliceCase{0.75, 72},
                                           SliceCase{0.0104, 0}, SliceCase{0.0105, 1},
                                           SliceCase{-0.25, 0}));

} // namespace
