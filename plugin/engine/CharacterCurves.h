#pragma once

// The character curves ("TypeB/C/D power"): each a soft clipper
// (2/pi) atan (k x) with k = 2, 5 and 10, the last two at half level, applied
// in that order. One definition for the chain, the tests and the measurements.

#include <PellamAtan.h>

namespace CharacterCurves
{
// Single-precision 2/pi.
constexpr float twoOverPi = 0.63661975f;

// Inlined into the chain's per-sample loop (the switches are
// the same for a whole block, so their tests predict perfectly). The
// library's atan is within 2 ulp of std::atan at a fraction of its cost.
[[gnu::always_inline]] inline float apply (float x, bool typeB, bool typeC, bool typeD) noexcept
{
    using Pellam::FastMath::atan;

    if (typeB) x = twoOverPi * atan (2.0f * x);
    if (typeC) x = 0.5f * (twoOverPi * atan (5.0f * x));
    if (typeD) x = 0.5f * (twoOverPi * atan (10.0f * x));
    return x;
}

// The same for the two channels of a stereo pair, whose atans share one
// division and polynomial (bit for bit the scalar ones).
[[gnu::always_inline]] inline void applyPair (float& l, float& r, bool typeB, bool typeC, bool typeD) noexcept
{
    using Pellam::FastMath::atanPair;

    if (typeB)
    {
        float a = 2.0f * l, b = 2.0f * r;
        atanPair (a, b);
        l = twoOverPi * a;
        r = twoOverPi * b;
    }

    if (typeC)
    {
        float a = 5.0f * l, b = 5.0f * r;
        atanPair (a, b);
        l = 0.5f * (twoOverPi * a);
        r = 0.5f * (twoOverPi * b);
    }

    if (typeD)
    {
        float a = 10.0f * l, b = 10.0f * r;
        atanPair (a, b);
        l = 0.5f * (twoOverPi * a);
        r = 0.5f * (twoOverPi * b);
    }
}
} // namespace CharacterCurves
