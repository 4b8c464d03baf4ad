#pragma once

// A fast single-precision atan, within 2 ulp of the C library's atanf, for
// callers that shape every sample (the plug-in's character curves). Part of
// the library's interface; the compressor's own building blocks stay in
// PellamInternal.h.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace Pellam::FastMath
{

// atan for the chain's character curves. x is reduced against a point c
// near it: atan (x) = atan (c) + atan (t) with t = (x - c) / (1 + x c) and
// |t| <= 1/16, where four terms of the series leave an error below
// |t|^9 / 9, a relative error below 3e-11.
// Below 1/16 c is 0 (t = x); from 16 on, c = 2^60 stands in for infinity
// (t is about -1/x). In between, c is the centre of an eighth of a binade:
// its five significant bits keep x - c and x c exact. Evaluated in double
// and rounded once, within 2 ulp of the C library's atanf (the tests check).
// The table entry for a magnitude: an eighth of a binade from 1/16 up,
// read from the float's exponent and top three mantissa bits.
inline int pointIndex (float magnitude) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &magnitude, sizeof (bits));
    return std::clamp (static_cast<int> (bits >> 20) - (123 << 3) + 1, 0, 65);
}

struct AtanPoint
{
    double c;
    double atanOfC; // correctly rounded (computed in 200-bit arithmetic)
};

constexpr AtanPoint atanTable[66] = {
    { 0x0.0p+0, 0x0.0p+0 }, { 0x1.1000000000000p-4, 0x1.0f99ea71d52a7p-4 },
    { 0x1.3000000000000p-4, 0x1.2f719318a4a9ap-4 }, { 0x1.5000000000000p-4, 0x1.4f3fd677292fbp-4 },
    { 0x1.7000000000000p-4, 0x1.6f03bdcea4b0dp-4 }, { 0x1.9000000000000p-4, 0x1.8ebc54478fb28p-4 },
    { 0x1.b000000000000p-4, 0x1.ae68a71c722b8p-4 }, { 0x1.d000000000000p-4, 0x1.ce07c5c3cca32p-4 },
    { 0x1.f000000000000p-4, 0x1.ed98c2190043bp-4 }, { 0x1.1000000000000p-3, 0x1.0e6adccf40882p-3 },
    { 0x1.3000000000000p-3, 0x1.2dcbdb2fba1ffp-3 }, { 0x1.5000000000000p-3, 0x1.4d087a9da4f17p-3 },
    { 0x1.7000000000000p-3, 0x1.6c1d4898933d9p-3 }, { 0x1.9000000000000p-3, 0x1.8b06ee2879c29p-3 },
    { 0x1.b000000000000p-3, 0x1.a9c231b403279p-3 }, { 0x1.d000000000000p-3, 0x1.c84bf8a742e6ep-3 },
    { 0x1.f000000000000p-3, 0x1.e6a148e96ec4dp-3 }, { 0x1.1000000000000p-2, 0x1.09dc597d86362p-2 },
    { 0x1.3000000000000p-2, 0x1.278372057ef46p-2 }, { 0x1.5000000000000p-2, 0x1.44aa436c2af0ap-2 },
    { 0x1.7000000000000p-2, 0x1.614840309cfe2p-2 }, { 0x1.9000000000000p-2, 0x1.7d5604b63b3f7p-2 },
    { 0x1.b000000000000p-2, 0x1.98cd5454d6b18p-2 }, { 0x1.d000000000000p-2, 0x1.b3a911da65c6cp-2 },
    { 0x1.f000000000000p-2, 0x1.cde53432c1351p-2 }, { 0x1.1000000000000p-1, 0x1.f40dd0b541418p-2 },
    { 0x1.3000000000000p-1, 0x1.1255d9bfbd2a9p-1 }, { 0x1.5000000000000p-1, 0x1.2958e59308e31p-1 },
    { 0x1.7000000000000p-1, 0x1.3f13fb89e96f4p-1 }, { 0x1.9000000000000p-1, 0x1.538f57b89061fp-1 },
    { 0x1.b000000000000p-1, 0x1.66d663923e087p-1 }, { 0x1.d000000000000p-1, 0x1.78f6bbd5d315ep-1 },
    { 0x1.f000000000000p-1, 0x1.89ff5ff57f1f8p-1 }, { 0x1.1000000000000p+0, 0x1.a1a25f2c82506p-1 },
    { 0x1.3000000000000p+0, 0x1.bde70ed439fe7p-1 }, { 0x1.5000000000000p+0, 0x1.d6e57cf4f0acap-1 },
    { 0x1.7000000000000p+0, 0x1.ed0d97c9041c9p-1 }, { 0x1.9000000000000p+0, 0x1.006132e34d617p+0 },
    { 0x1.b000000000000p+0, 0x1.092ce471853ccp+0 }, { 0x1.d000000000000p+0, 0x1.110eb007f39f7p+0 },
    { 0x1.f000000000000p+0, 0x1.1825f074030d9p+0 }, { 0x1.1000000000000p+1, 0x1.21862f3fade36p+0 },
    { 0x1.3000000000000p+1, 0x1.2c1a241d66dc3p+0 }, { 0x1.5000000000000p+1, 0x1.34f1fbb19eb09p+0 },
    { 0x1.7000000000000p+1, 0x1.3c6e650b38047p+0 }, { 0x1.9000000000000p+1, 0x1.42d70411f9ec1p+0 },
    { 0x1.b000000000000p+1, 0x1.4861b4cfbe710p+0 }, { 0x1.d000000000000p+1, 0x1.4d378c1999a0dp+0 },
    { 0x1.f000000000000p+1, 0x1.51784fa1544bap+0 }, { 0x1.1000000000000p+2, 0x1.56f6f33a3e6a7p+0 },
    { 0x1.3000000000000p+2, 0x1.5d013c41adabdp+0 }, { 0x1.5000000000000p+2, 0x1.61f06c6a92b89p+0 },
    { 0x1.7000000000000p+2, 0x1.660b02c736a06p+0 }, { 0x1.9000000000000p+2, 0x1.698213a9d5053p+0 },
    { 0x1.b000000000000p+2, 0x1.6c78c7edeb195p+0 }, { 0x1.d000000000000p+2, 0x1.6f08f07435fecp+0 },
    { 0x1.f000000000000p+2, 0x1.7145eac2088a4p+0 }, { 0x1.1000000000000p+3, 0x1.7424de90454d4p+0 },
    { 0x1.3000000000000p+3, 0x1.77467e364f601p+0 }, { 0x1.5000000000000p+3, 0x1.79d0f3fad1c92p+0 },
    { 0x1.7000000000000p+3, 0x1.7beb396c5699ap+0 }, { 0x1.9000000000000p+3, 0x1.7daff85a63058p+0 },
    { 0x1.b000000000000p+3, 0x1.7f320a0f9f587p+0 }, { 0x1.d000000000000p+3, 0x1.807f2112987c7p+0 },
    { 0x1.f000000000000p+3, 0x1.81a16e43f190bp+0 }, { 0x1.0000000000000p+60, 0x1.921fb54442d18p+0 }
};

inline float atan (float x) noexcept
{
    // Infinity becomes a large finite value; NaN passes (std::min keeps its
    // first argument). Rare: a branch predicts well.
    const float magnitude = std::min (std::fabs (x), 0x1.0p100f);
    const auto index = pointIndex (magnitude);
    const auto& point = atanTable[index];

    const auto m = static_cast<double> (magnitude);
    const double t = (m - point.c) / (1.0 + m * point.c);
    const double t2 = t * t;
    const double series = t + t * t2 * (-1.0 / 3.0 + t2 * (1.0 / 5.0 + t2 * (-1.0 / 7.0)));
    return std::copysign (static_cast<float> (point.atanOfC + series), x);
}

// atan of two floats at once, the two lanes of one vector register: the
// same operations as atan above in the same order, so the same results bit
// for bit (the tests check), with one division and one polynomial for both
// channels of a stereo pair.
inline void atanPair (float& x0, float& x1) noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    const float magnitude0 = std::min (std::fabs (x0), 0x1.0p100f);
    const float magnitude1 = std::min (std::fabs (x1), 0x1.0p100f);
    const auto& point0 = atanTable[pointIndex (magnitude0)];
    const auto& point1 = atanTable[pointIndex (magnitude1)];

    const auto m = _mm_set_pd (static_cast<double> (magnitude1), static_cast<double> (magnitude0));
    const auto c = _mm_set_pd (point1.c, point0.c);
    const auto t = _mm_div_pd (_mm_sub_pd (m, c), _mm_add_pd (_mm_set1_pd (1.0), _mm_mul_pd (m, c)));
    const auto t2 = _mm_mul_pd (t, t);
    auto p = _mm_add_pd (_mm_set1_pd (1.0 / 5.0), _mm_mul_pd (t2, _mm_set1_pd (-1.0 / 7.0)));
    p = _mm_add_pd (_mm_set1_pd (-1.0 / 3.0), _mm_mul_pd (t2, p));
    const auto series = _mm_add_pd (t, _mm_mul_pd (_mm_mul_pd (t, t2), p));
    const auto result = _mm_add_pd (_mm_set_pd (point1.atanOfC, point0.atanOfC), series);

    x0 = std::copysign (static_cast<float> (_mm_cvtsd_f64 (result)), x0);
    x1 = std::copysign (static_cast<float> (_mm_cvtsd_f64 (_mm_unpackhi_pd (result, result))), x1);
#else
    x0 = atan (x0);
    x1 = atan (x1);
#endif
}

} // namespace Pellam::FastMath
