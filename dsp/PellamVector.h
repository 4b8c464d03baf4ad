#pragma once

// Four samples at a time: the fast functions of the compressor's per-sample
// path (with fused multiply-add) and the fast atan, for a caller that runs
// the work that does not depend on the sample before over several samples
// at once. Each computes the same operations as its scalar function in the
// same order, lane by lane, so the same results bit for bit (the tests check
// every case). x86-64 with AVX2 and FMA only: the caller's function must be
// built for that target (gnu::target ("avx2,fma")) and check the processor.
// Not part of the public interface.

#include "PellamKernel.h"

#if PELLAM_FUSED_PATH

 #include <immintrin.h>

 #define PELLAM_VECTOR_FUNCTION [[gnu::target ("avx2,fma"), gnu::always_inline]] inline

namespace Pellam::detail::Vector
{

// Gathers of four doubles; the masked form, whose lanes start from a
// defined value (the plain one starts from an undefined register).
PELLAM_VECTOR_FUNCTION __m256d gather (const double* base, __m128i index) noexcept
{
    const auto all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    return _mm256_mask_i32gather_pd (_mm256_setzero_pd(), base, index, all, 8);
}

PELLAM_VECTOR_FUNCTION __m256d gather (const double* base, __m256i index) noexcept
{
    const auto all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    return _mm256_mask_i64gather_pd (_mm256_setzero_pd(), base, index, all, 8);
}

PELLAM_VECTOR_FUNCTION __m128 absolute (__m128 x) noexcept
{
    return _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
}

// 2^(k / 2^bits) from the table for the bits of `shifted` (see splitExp2),
// with floor (k / 2^bits) added to its exponent.
template <int bits>
PELLAM_VECTOR_FUNCTION __m256d scaleOfSplit (__m256d shifted) noexcept
{
    const auto k = _mm256_castpd_si256 (shifted);
    const auto index = _mm256_slli_epi64 (_mm256_and_si256 (k, _mm256_set1_epi64x ((1 << bits) - 1)), 8 - bits);
    const auto entry = _mm256_castpd_si256 (gather (FastMath::exp2Table, index));
    return _mm256_castsi256_pd (_mm256_add_epi64 (entry, _mm256_slli_epi64 (_mm256_srli_epi64 (k, bits), 52)));
}

// splitExp2<bits, true>: z = x c split into a table point and r.
template <int bits>
PELLAM_VECTOR_FUNCTION __m256d splitExp2 (__m256d x, __m256d c, __m256d& r) noexcept
{
    const auto roundingShift = _mm256_set1_pd (0x1.8p52 / double (1 << bits));
    const auto shifted = _mm256_fmadd_pd (x, c, roundingShift);
    const auto split = _mm256_sub_pd (shifted, roundingShift);
    r = _mm256_fmadd_pd (x, c, _mm256_xor_pd (split, _mm256_set1_pd (-0.0)));
    return scaleOfSplit<bits> (shifted);
}

// FastMath::decibelsOfNormal<true> for the lanes of x, each with its own offset.
PELLAM_VECTOR_FUNCTION __m128 decibelsOfNormal (__m128 x, __m128 offset) noexcept
{
    const auto bits = _mm_castps_si128 (x);
    const auto exponent = _mm256_cvtepi32_pd (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127)));
    // Each slice is two doubles: the reciprocal, then -log10.
    const auto slice = _mm_slli_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 17), _mm_set1_epi32 (63)), 1);
    const auto reciprocal = gather (&FastMath::logTable[0].reciprocal, slice);
    const auto minusLog10 = gather (&FastMath::logTable[0].minusLog10, slice);
    const auto mantissa = _mm256_cvtps_pd (_mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)),
                                                                           _mm_set1_epi32 (0x3f800000))));
    const auto r = _mm256_fmadd_pd (mantissa, reciprocal, _mm256_set1_pd (-1.0));

    constexpr double log10of2 = 0x1.34413509f79ffp-2;
    const auto tableTerms = _mm256_add_pd (_mm256_fmadd_pd (exponent, _mm256_set1_pd (20.0 * log10of2),
                                                             _mm256_mul_pd (_mm256_set1_pd (20.0), minusLog10)),
                                           _mm256_cvtps_pd (offset));

    // decibelsOfOnePlusOverR<true>
    const auto r2 = _mm256_mul_pd (r, r);
    const auto high = _mm256_fmadd_pd (r, _mm256_set1_pd (20.0 * -0x1.bcca433b291e2p-4), _mm256_set1_pd (20.0 * 0x1.28859a89cf1f2p-3));
    const auto low = _mm256_fmadd_pd (r, _mm256_set1_pd (20.0 * -0x1.bcb7b13fd2c90p-3), _mm256_set1_pd (20.0 * 0x1.bcb7b1474438fp-2));
    const auto polynomial = _mm256_fmadd_pd (r2, high, low);
    return _mm256_cvtpd_ps (_mm256_fmadd_pd (r, polynomial, tableTerms));
}

// The same with one offset for all lanes.
PELLAM_VECTOR_FUNCTION __m128 decibelsOfNormal (__m128 x, float offset) noexcept
{
    return decibelsOfNormal (x, _mm_set1_ps (offset));
}

// FastMath::gainOfReduction<true>.
PELLAM_VECTOR_FUNCTION __m128 gainOfReduction (__m128 decibels) noexcept
{
    constexpr double minusLog2of10Over20 = -0x1.a934f0979a371p1 / 20.0;
    __m256d r;
    const auto scale = splitExp2<8> (_mm256_cvtps_pd (decibels), _mm256_set1_pd (minusLog2of10Over20), r);
    // exp2MinusOneOverRFine<true>
    const auto fine = _mm256_fmadd_pd (r, _mm256_set1_pd (0x1.ebfbe3a9ac7dep-3), _mm256_set1_pd (0x1.62e4337d04b9dp-1));
    return _mm256_cvtpd_ps (_mm256_fmadd_pd (_mm256_mul_pd (scale, r), fine, scale));
}

// FastMath::tanhOverX<true>.
PELLAM_VECTOR_FUNCTION __m128 tanhOverX (__m128 x) noexcept
{
    const auto magnitudeFloat = absolute (x);
    // std::min (|x|, 9.5f): minps returns its second operand unless the
    // first is less, as std::min does with its arguments swapped.
    const auto clamped = _mm_min_ps (_mm_set1_ps (9.5f), magnitudeFloat);
    constexpr double twoLog2e = 0x1.71547652b82fep1;

    __m256d r;
    const auto scale = splitExp2<5> (_mm256_cvtps_pd (clamped), _mm256_set1_pd (twoLog2e), r);
    // exp2MinusOneOverR<true>
    const auto r2 = _mm256_mul_pd (r, r);
    const auto high = _mm256_fmadd_pd (r, _mm256_set1_pd (0x1.3b2b07e751e76p-7), _mm256_set1_pd (0x1.c6b13c8debb72p-5));
    const auto low = _mm256_fmadd_pd (r, _mm256_set1_pd (0x1.ebfbdff822364p-3), _mm256_set1_pd (0x1.62e42fef8db01p-1));
    const auto polynomial = _mm256_fmadd_pd (r2, high, low);
    const auto expMinusOne = _mm256_fmadd_pd (_mm256_mul_pd (scale, r), polynomial, _mm256_sub_pd (scale, _mm256_set1_pd (1.0)));

    const auto magnitude = _mm256_cvtps_pd (magnitudeFloat);
    const auto denominator = _mm256_fmadd_pd (expMinusOne, magnitude, _mm256_mul_pd (_mm256_set1_pd (2.0), magnitude));
    return _mm256_cvtpd_ps (_mm256_div_pd (expMinusOne, denominator));
}

// Pellam::FastMath::atan (and atanPair), without fused multiply-add.
PELLAM_VECTOR_FUNCTION __m128 atan (__m128 x) noexcept
{
    const auto magnitudeFloat = _mm_min_ps (_mm_set1_ps (0x1.0p100f), absolute (x));
    // pointIndex: clamp ((bits >> 20) - (123 << 3) + 1, 0, 65), two doubles per point.
    const auto index = _mm_add_epi32 (_mm_srli_epi32 (_mm_castps_si128 (magnitudeFloat), 20), _mm_set1_epi32 (-(123 << 3) + 1));
    const auto point = _mm_slli_epi32 (_mm_min_epi32 (_mm_max_epi32 (index, _mm_setzero_si128()), _mm_set1_epi32 (65)), 1);
    const auto c = gather (&Pellam::FastMath::atanTable[0].c, point);
    const auto atanOfC = gather (&Pellam::FastMath::atanTable[0].atanOfC, point);

    const auto m = _mm256_cvtps_pd (magnitudeFloat);
    const auto t = _mm256_div_pd (_mm256_sub_pd (m, c), _mm256_add_pd (_mm256_set1_pd (1.0), _mm256_mul_pd (m, c)));
    const auto t2 = _mm256_mul_pd (t, t);
    auto p = _mm256_add_pd (_mm256_set1_pd (1.0 / 5.0), _mm256_mul_pd (t2, _mm256_set1_pd (-1.0 / 7.0)));
    p = _mm256_add_pd (_mm256_set1_pd (-1.0 / 3.0), _mm256_mul_pd (t2, p));
    const auto series = _mm256_add_pd (t, _mm256_mul_pd (_mm256_mul_pd (t, t2), p));
    const auto result = _mm256_cvtpd_ps (_mm256_add_pd (atanOfC, series));

    // copysign (result, x)
    const auto sign = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (0x80000000u)));
    return _mm_or_ps (_mm_andnot_ps (sign, result), _mm_and_ps (sign, x));
}

} // namespace Pellam::detail::Vector

#endif
