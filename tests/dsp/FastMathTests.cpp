// The float compressor replaces tanhf, and the plug-in's character curves
// atanf, by faster versions that must stay within 2 ulp of the C library;
// tanh (x) / x, 20 log10 and 10^(-x / 20), each computed in one piece, must
// stay within 2 ulp of the result in double. The enabled tests sweep every
// 61st bit pattern (every 13th of the limited ranges) and, completely, the
// binades where each function is hardest; the DISABLED_ test checks all 2^32
// inputs (a quarter of an hour: run with --gtest_also_run_disabled_tests
// after touching the code).

#include "PellamInternal.h"
#include "PellamVector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace
{

namespace FastMath = Pellam::detail::FastMath;

using Function = float (*) (float);

struct Pair
{
    const char* name;
    Function fast;
    Function reference;
};

const Pair pairs[] = {
    { "tanh", FastMath::tanh, [] (float x) { return std::tanh (x); } },
    { "atan", FastMath::atan, [] (float x) { return std::atan (x); } },
    // The waveshaper's gain, against the quotient in double.
    { "tanh(x)/x", FastMath::tanhOverX,
      [] (float x) { return static_cast<float> (std::tanh (static_cast<double> (x)) / static_cast<double> (x)); } },
    // The builds for processors with fused multiply-add (here through the C
    // library's fma where the processor has none).
    { "tanh fused", FastMath::tanh<true>, [] (float x) { return std::tanh (x); } },
    { "tanh(x)/x fused", FastMath::tanhOverX<true>,
      [] (float x) { return static_cast<float> (std::tanh (static_cast<double> (x)) / static_cast<double> (x)); } },
};

// The detector's level in dB and the gain of a reduction, 10^(-x / 20),
// each in both builds; valid for positive normal levels and the envelope's
// range.
const auto decibels = [] (float x) { return static_cast<float> (20.0 * std::log10 (static_cast<double> (x))); };
const auto reductionGain = [] (float x) { return static_cast<float> (std::pow (10.0, -static_cast<double> (x) / 20.0)); };
const Pair levelPairs[] = {
    { "20 log10", [] (float x) { return FastMath::decibelsOfNormal<false> (x); }, decibels },
    { "20 log10 fused", [] (float x) { return FastMath::decibelsOfNormal<true> (x); }, decibels },
};
const Pair reductionPairs[] = {
    { "10^(-x/20)", FastMath::gainOfReduction<false>, reductionGain },
    { "10^(-x/20) fused", FastMath::gainOfReduction<true>, reductionGain },
};

constexpr std::uint64_t maxUlp = 2;

// Distance in representable floats; +0 and -0 are the same point, two NaNs
// agree, a NaN against a number is as far as it gets.
std::uint64_t ulpDistance (float a, float b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b) ? 0 : std::numeric_limits<std::uint64_t>::max();

    const auto ordered = [] (float x)
    {
        const auto bits = static_cast<std::int64_t> (FastMath::bitsOf (x) & 0x7fffffffu);
        return std::signbit (x) ? -bits : bits;
    };

    const auto difference = ordered (a) - ordered (b);
    return static_cast<std::uint64_t> (difference < 0 ? -difference : difference);
}

struct Worst
{
    std::uint64_t ulp = 0;
    float input = 0.0f;
};

Worst sweep (const Pair& pair, std::uint64_t firstBits, std::uint64_t lastBits, std::uint64_t stride)
{
    Worst worst;
    for (auto bits = firstBits; bits <= lastBits; bits += stride)
    {
        const float x = FastMath::floatFromBits (static_cast<std::uint32_t> (bits));
        const auto ulp = ulpDistance (pair.fast (x), pair.reference (x));
        if (ulp > worst.ulp)
            worst = { ulp, x };
    }
    return worst;
}

void expectWithinTwoUlp (const Pair& pair, std::uint64_t firstBits, std::uint64_t lastBits, std::uint64_t stride)
{
    const auto worst = sweep (pair, firstBits, lastBits, stride);
    EXPECT_LE (worst.ulp, maxUlp) << pair.name << " (" << worst.input << ") = " << pair.fast (worst.input)
                                  << ", C library " << pair.reference (worst.input);
}

std::uint64_t bitsOf (float x)
{
    return FastMath::bitsOf (x);
}

TEST (FastMath, WithinTwoUlpOnEveryRegionOfTheFloatLine)
{
    for (const auto& pair : pairs)
        expectWithinTwoUlp (pair, 0, 0xffffffffu, 61);
}

TEST (FastMath, WithinTwoUlpOnEveryInputOfTheHardestBinades)
{
    struct Range { const char* name; float first; float last; };
    const Range ranges[] = {
        { "tanh", 0.125f, 4.0f },    // both sides of the switch from x to 1
        { "atan", 0.0625f, 16.0f },  // every reduction point of the table
        { "tanh(x)/x", 0.125f, 4.0f },
    };

    for (const auto& range : ranges)
        for (const auto& pair : pairs)
            if (std::string_view (pair.name) == range.name || std::string_view (pair.name) == std::string (range.name) + " fused")
                expectWithinTwoUlp (pair, bitsOf (range.first), bitsOf (range.last), 1);
}

TEST (FastMath, SpecialValuesMatchTheCLibrary)
{
    const float specials[] = {
        0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), -1.0f, 1.0f, 1.5848925e-05f,
        -36.6f, 9.0109f, 9.5f, 38.5f, -45.0f, 0.0625f, 16.0f, 0x1.0p25f, -0x1.0p100f, 0x1.fffffep127f,
    };

    for (const auto& pair : pairs)
        for (const float x : specials)
            EXPECT_LE (ulpDistance (pair.fast (x), pair.reference (x)), maxUlp) << pair.name << " (" << x << ")";

    // Exact where it matters to the compressor: no reduction is a gain of 1,
    // a level of 1 is 0 dB.
    EXPECT_EQ (FastMath::gainOfReduction<false> (0.0f), 1.0f);
    EXPECT_EQ (FastMath::gainOfReduction<false> (-0.0f), 1.0f);
    EXPECT_EQ (FastMath::gainOfReduction<true> (0.0f), 1.0f);
    EXPECT_TRUE (std::isnan (FastMath::tanhOverX (0.0f))); // silence: the factor envelope holds
    EXPECT_EQ (FastMath::tanhOverX (std::numeric_limits<float>::infinity()), 0.0f);
}

// From no reduction to the most the envelope can hold (20 log10 of the
// largest float), every 13th input, and every input of the usual 1 to 64 dB;
// levels over all positive normal floats, every 13th, and every input from
// 0.5 to 2 (results near 0 dB).
TEST (FastMath, LevelAndReductionGainWithinTwoUlpOverTheirRanges)
{
    for (const auto& pair : reductionPairs)
    {
        expectWithinTwoUlp (pair, bitsOf (0.0f), bitsOf (900.0f), 13);
        expectWithinTwoUlp (pair, bitsOf (1.0f), bitsOf (64.0f), 1);
    }

    for (const auto& pair : levelPairs)
    {
        expectWithinTwoUlp (pair, bitsOf (std::numeric_limits<float>::min()), bitsOf (std::numeric_limits<float>::max()), 13);
        expectWithinTwoUlp (pair, bitsOf (0.5f), bitsOf (2.0f), 1);
        EXPECT_EQ (pair.fast (1.0f), 0.0f);
    }

    // With the input gain's decibels added at the last step (the level of a
    // magnitude taken before the gain): as exact as adding the two terms in
    // float, within 2 ulp of the larger one (where they cancel, the result's
    // own ulp is far finer than either term's error).
    for (const float offset : { -6.0206f, 11.0f, -24.0f })
    {
        double worst = 0.0;
        float worstInput = 0.0f;
        for (auto bits = bitsOf (std::numeric_limits<float>::min()); bits <= bitsOf (1.0e6f); bits += 1013)
        {
            const float x = FastMath::floatFromBits (static_cast<std::uint32_t> (bits));
            const double logTerm = 20.0 * std::log10 (static_cast<double> (x));
            const double expected = logTerm + static_cast<double> (offset);
            const auto larger = static_cast<float> (std::max (std::abs (logTerm), std::abs (static_cast<double> (offset))));
            const double ulp = static_cast<double> (std::nextafter (larger, 1.0e30f) - larger);

            for (const float level : { FastMath::decibelsOfNormal<false> (x, offset), FastMath::decibelsOfNormal<true> (x, offset) })
                if (const double error = std::abs (static_cast<double> (level) - expected) / ulp; error > worst)
                {
                    worst = error;
                    worstInput = x;
                }
        }
        EXPECT_LE (worst, 2.0) << "offset " << offset << ", x = " << worstInput;
    }
}

// The branch-free std::min / std::max of the detector and the envelope.
TEST (FastMath, MinAndMaxAgreeWithTheStandardOnesBitForBit)
{
    const float values[] = { 0.0f, -0.0f, 1.0f, -1.0f, 6.0f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min() };

    for (const float a : values)
        for (const float b : values)
        {
            EXPECT_EQ (bitsOf (Pellam::detail::minOf (a, b)), bitsOf (std::min (a, b))) << a << ", " << b;
            EXPECT_EQ (bitsOf (Pellam::detail::maxOf (a, b)), bitsOf (std::max (a, b))) << a << ", " << b;

            const double x = a, y = b;
            EXPECT_EQ (FastMath::bitsOf (Pellam::detail::minOf (x, y)), FastMath::bitsOf (std::min (x, y)));
            EXPECT_EQ (FastMath::bitsOf (Pellam::detail::maxOf (x, y)), FastMath::bitsOf (std::max (x, y)));
        }
}

// The stereo pair's atan is the scalar one bit for bit in either lane, so
// it inherits the scalar's 2-ulp bound: checked over the whole float line
// (a stride through every sign, binade and table slice) and the specials.
TEST (FastMath, AtanPairEqualsTheScalarAtanBitForBit)
{
    const auto check = [] (float a, float b)
    {
        float x = a, y = b;
        FastMath::atanPair (x, y);
        const auto ex = FastMath::atan (a), ey = FastMath::atan (b);
        return (bitsOf (x) == bitsOf (ex) || (std::isnan (x) && std::isnan (ex)))
            && (bitsOf (y) == bitsOf (ey) || (std::isnan (y) && std::isnan (ey)));
    };

    const float specials[] = { 0.0f, -0.0f, 1.0f, -1.0f, 0.0625f, 16.0f, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), 0x1.0p100f };

    for (const float a : specials)
        for (const float b : specials)
            EXPECT_TRUE (check (a, b)) << a << ", " << b;

    std::uint64_t mismatches = 0;

    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 97)
    {
        const auto other = static_cast<std::uint32_t> (bits * 2654435761u);

        if (! check (FastMath::floatFromBits (static_cast<std::uint32_t> (bits)), FastMath::floatFromBits (other)))
            ++mismatches;
    }

    EXPECT_EQ (mismatches, 0u);
}

#if PELLAM_FUSED_PATH
// The four-lane versions run where the processor has AVX2 and FMA; each lane
// must give what the scalar function (fused path) gives, NaN payloads aside.
namespace Vector = Pellam::detail::Vector;

// Against the scalar functions of the fused path; for the control, against
// them at the next float up.
[[gnu::target ("avx2,fma")]] std::uint64_t vectorMismatches (int function, const float* inputs, std::size_t count, bool nextUp = false)
{
    std::uint64_t mismatches = 0;
    constexpr float offset = -13.75f;

    for (std::size_t i = 0; i + 4 <= count; i += 4)
    {
        const auto x = _mm_loadu_ps (inputs + i);
        alignas (16) float lanes[4];

        switch (function)
        {
            case 0: _mm_store_ps (lanes, Vector::decibelsOfNormal (x, offset)); break;
            case 1: _mm_store_ps (lanes, Vector::gainOfReduction (x)); break;
            case 2: _mm_store_ps (lanes, Vector::tanhOverX (x)); break;
            default: _mm_store_ps (lanes, Vector::atan (x)); break;
        }

        for (std::size_t k = 0; k < 4; ++k)
        {
            const auto v = nextUp ? std::nextafter (inputs[i + k], std::numeric_limits<float>::infinity()) : inputs[i + k];
            const float expected = function == 0 ? FastMath::decibelsOfNormal<true> (v, offset)
                                 : function == 1 ? FastMath::gainOfReduction<true> (v)
                                 : function == 2 ? FastMath::tanhOverX<true> (v)
                                                 : FastMath::atan (v);

            if (! (bitsOf (lanes[k]) == bitsOf (expected) || (std::isnan (lanes[k]) && std::isnan (expected))))
                ++mismatches;
        }
    }

    return mismatches;
}

TEST (FastMath, FourLaneFunctionsEqualTheScalarOnesBitForBit)
{
    if (! Pellam::detail::fusedMultiplyAddAvailable())
        GTEST_SKIP() << "no AVX2 and FMA here";

    // Each function over its domain: the level over the normal positive
    // floats, the reduction gain over -900 to 900 dB, the others over every
    // float; specials and every 293rd bit pattern.
    const auto inputsFor = [] (int function)
    {
        std::vector<float> inputs = { 0.0f, -0.0f, 1.0f, -1.0f, 0.0625f, 16.0f, 9.5f, -9.5f, 1.0e-30f,
                                      std::numeric_limits<float>::min(), std::numeric_limits<float>::max() };

        if (function >= 2)
            for (const float v : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(), 0x1.0p100f })
                inputs.push_back (v);

        for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 293)
        {
            const auto v = FastMath::floatFromBits (static_cast<std::uint32_t> (bits));

            if (function == 0 && ! (v >= std::numeric_limits<float>::min() && v <= std::numeric_limits<float>::max()))
                continue;

            if (function == 1 && ! (v > -900.0f && v < 900.0f))
                continue;

            inputs.push_back (v);
        }

        return inputs;
    };

    const char* names[] = { "20 log10", "10^(-x/20)", "tanh(x)/x", "atan" };

    for (int function = 0; function < 4; ++function)
    {
        const auto inputs = inputsFor (function);
        EXPECT_EQ (vectorMismatches (function, inputs.data(), inputs.size()), 0u) << names[function];
    }
}

TEST (FastMath, FourLaneComparisonSeesOneUlp)
{
    if (! Pellam::detail::fusedMultiplyAddAvailable())
        GTEST_SKIP() << "no AVX2 and FMA here";

    // Control: lanes computed from inputs one ulp away from the scalar
    // function's differ, for every function, and the comparison counts them.
    std::vector<float> inputs;

    for (int i = 1; i <= 4000; ++i)
        inputs.push_back (0.0037f * static_cast<float> (i));

    for (int function = 0; function < 4; ++function)
        EXPECT_GT (vectorMismatches (function, inputs.data(), inputs.size(), true), 100u) << function;
}
#endif

TEST (FastMath, DISABLED_WithinTwoUlpOnAllFloats)
{
    for (const auto& pair : pairs)
        expectWithinTwoUlp (pair, 0, 0xffffffffu, 1);
    for (const auto& pair : reductionPairs)
        expectWithinTwoUlp (pair, bitsOf (0.0f), bitsOf (900.0f), 1);
    for (const auto& pair : levelPairs)
        expectWithinTwoUlp (pair, bitsOf (std::numeric_limits<float>::min()), bitsOf (std::numeric_limits<float>::max()), 1);
}

} // namespace
