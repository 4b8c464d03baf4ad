#pragma once

// Building blocks of the compressor. Not part of the public interface: only
// Pellam.cpp, the library's own tests and the plug-in's signal chain (for
// the compressor's kernel) include this header.

#include "Pellam.h"
#include "PellamAtan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) || defined(_M_X64)
 #include <emmintrin.h>
 #define PELLAM_SSE2 1
#else
 #define PELLAM_SSE2 0
#endif

namespace Pellam::detail
{

// Log constants of the time-constant rule. Single-precision literals in both
// instantiations, so float and double derive the same coefficients.
constexpr float logConstant63 = -1.0023934841156006f; // ln 0.367: 63.3 % of a step after timeMs
constexpr float logConstant99 = -4.605f;              // about ln 0.01: 99 % of a step after timeMs
constexpr float millisecondsToSeconds = 0.001f;
constexpr float defaultSampleRate = 44100.0f;

#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
// The smoother's snap and the zero-time rule need an exact comparison.
template <typename T>
constexpr bool isExactly (T a, T b) noexcept
{
    return a == b;
}
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

#if PELLAM_SSE2
// A scalar as the first lane of a vector register, the other lanes left as
// they are: no instruction at all (a broadcast or _mm_set_ss would cost one
// on the envelope's sample-to-sample path). Only single-lane operations read
// the result.
template <typename Vector, typename Scalar>
inline Vector inFirstLane (Scalar x) noexcept
{
 #if defined(__GNUC__)
    Vector v;
    asm ("" : "=x" (v) : "0" (x));
    return v;
 #else
    if constexpr (sizeof (Scalar) == sizeof (float))
        return _mm_set_ss (x);
    else
        return _mm_set_sd (x);
 #endif
}
#endif

// std::min and std::max, NaN and signed zeros included, without a branch:
// compilers turn the std functions into jumps, which the detector and the
// envelope make unpredictable. minss / maxss return their second operand
// unless the first compares less / greater, as the std functions do with
// their arguments swapped.
template <typename T>
inline T minOf (T a, T b) noexcept
{
#if PELLAM_SSE2
    if constexpr (std::is_same_v<T, float>)
        return _mm_cvtss_f32 (_mm_min_ss (inFirstLane<__m128> (b), inFirstLane<__m128> (a)));
    else
        return _mm_cvtsd_f64 (_mm_min_sd (inFirstLane<__m128d> (b), inFirstLane<__m128d> (a)));
#else
    return std::min (a, b);
#endif
}

template <typename T>
inline T maxOf (T a, T b) noexcept
{
#if PELLAM_SSE2
    if constexpr (std::is_same_v<T, float>)
        return _mm_cvtss_f32 (_mm_max_ss (inFirstLane<__m128> (b), inFirstLane<__m128> (a)));
    else
        return _mm_cvtsd_f64 (_mm_max_sd (inFirstLane<__m128d> (b), inFirstLane<__m128d> (a)));
#else
    return std::max (a, b);
#endif
}

// One-pole coefficient for a time in milliseconds; a zero time follows at once.
template <typename T>
T timeConstantCoefficient (T timeMs, T sampleRate, T logConstant) noexcept
{
    if (isExactly (timeMs, T (0)))
        return T (1);

    return T (1) - std::exp (logConstant / (timeMs * T (millisecondsToSeconds) * sampleRate));
}

// a * b + c, rounded once where the processor fuses it (the compressor's
// per-sample path is built for both kinds of processor: see Pellam.cpp),
// rounded twice otherwise. Both give the results the tests check.
template <bool fused, typename T>
inline T mulAdd (T a, T b, T c) noexcept
{
    if constexpr (fused)
        return std::fma (a, b, c);
    else
        return a * b + c;
}

//==============================================================================
// Single-precision functions for the per-sample path: tanh, tanh (x) / x,
// 20 log10 and 10^(-x / 20). Each one evaluates in double (a small table and
// a short polynomial) and rounds once, which keeps it within 2 ulp of the
// exact result (the tests check every input) at a fraction of the C
// library's cost. Tables and fits were computed in 50-digit arithmetic.
namespace FastMath
{

inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

inline double doubleFromBits (std::uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

inline float floatFromBits (std::uint32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

// 2^(j / 256) for j = 0 .. 255, correctly rounded (computed in 60-digit
// arithmetic). The reduction gain reads every entry, tanh every 8th.
constexpr double exp2Table[256] = {
    0x1.0000000000000p+0, 0x1.00b1afa5abcbfp+0, 0x1.0163da9fb3335p+0, 0x1.02168143b0281p+0,
    0x1.02c9a3e778061p+0, 0x1.037d42e11bbccp+0, 0x1.04315e86e7f85p+0, 0x1.04e5f72f654b1p+0,
    0x1.059b0d3158574p+0, 0x1.0650a0e3c1f89p+0, 0x1.0706b29ddf6dep+0, 0x1.07bd42b72a836p+0,
    0x1.0874518759bc8p+0, 0x1.092bdf66607e0p+0, 0x1.09e3ecac6f383p+0, 0x1.0a9c79b1f3919p+0,
    0x1.0b5586cf9890fp+0, 0x1.0c0f145e46c85p+0, 0x1.0cc922b7247f7p+0, 0x1.0d83b23395decp+0,
    0x1.0e3ec32d3d1a2p+0, 0x1.0efa55fdfa9c5p+0, 0x1.0fb66affed31bp+0, 0x1.1073028d7233ep+0,
    0x1.11301d0125b51p+0, 0x1.11edbab5e2ab6p+0, 0x1.12abdc06c31ccp+0, 0x1.136a814f204abp+0,
    0x1.1429aaea92de0p+0, 0x1.14e95934f312ep+0, 0x1.15a98c8a58e51p+0, 0x1.166a45471c3c2p+0,
    0x1.172b83c7d517bp+0, 0x1.17ed48695bbc0p+0, 0x1.18af9388c8deap+0, 0x1.1972658375d2fp+0,
    0x1.1a35beb6fcb75p+0, 0x1.1af99f8138a1cp+0, 0x1.1bbe084045cd4p+0, 0x1.1c82f95281c6bp+0,
    0x1.1d4873168b9aap+0, 0x1.1e0e75eb44027p+0, 0x1.1ed5022fcd91dp+0, 0x1.1f9c18438ce4dp+0,
    0x1.2063b88628cd6p+0, 0x1.212be3578a819p+0, 0x1.21f49917ddc96p+0, 0x1.22bdda27912d1p+0,
    0x1.2387a6e756238p+0, 0x1.2451ffb82140ap+0, 0x1.251ce4fb2a63fp+0, 0x1.25e85711ece75p+0,
    0x1.26b4565e27cddp+0, 0x1.2780e341ddf29p+0, 0x1.284dfe1f56381p+0, 0x1.291ba7591bb70p+0,
    0x1.29e9df51fdee1p+0, 0x1.2ab8a66d10f13p+0, 0x1.2b87fd0dad990p+0, 0x1.2c57e39771b2fp+0,
    0x1.2d285a6e4030bp+0, 0x1.2df961f641589p+0, 0x1.2ecafa93e2f56p+0, 0x1.2f9d24abd886bp+0,
    0x1.306fe0a31b715p+0, 0x1.31432edeeb2fdp+0, 0x1.32170fc4cd831p+0, 0x1.32eb83ba8ea32p+0,
    0x1.33c08b26416ffp+0, 0x1.3496266e3fa2dp+0, 0x1.356c55f929ff1p+0, 0x1.36431a2de883bp+0,
    0x1.371a7373aa9cbp+0, 0x1.37f26231e754ap+0, 0x1.38cae6d05d866p+0, 0x1.39a401b7140efp+0,
    0x1.3a7db34e59ff7p+0, 0x1.3b57fbfec6cf4p+0, 0x1.3c32dc313a8e5p+0, 0x1.3d0e544ede173p+0,
    0x1.3dea64c123422p+0, 0x1.3ec70df1c5175p+0, 0x1.3fa4504ac801cp+0, 0x1.40822c367a024p+0,
    0x1.4160a21f72e2ap+0, 0x1.423fb2709468ap+0, 0x1.431f5d950a897p+0, 0x1.43ffa3f84b9d4p+0,
    0x1.44e086061892dp+0, 0x1.45c2042a7d232p+0, 0x1.46a41ed1d0057p+0, 0x1.4786d668b3237p+0,
    0x1.486a2b5c13cd0p+0, 0x1.494e1e192aed2p+0, 0x1.4a32af0d7d3dep+0, 0x1.4b17dea6db7d7p+0,
    0x1.4bfdad5362a27p+0, 0x1.4ce41b817c114p+0, 0x1.4dcb299fddd0dp+0, 0x1.4eb2d81d8abffp+0,
    0x1.4f9b2769d2ca7p+0, 0x1.508417f4531eep+0, 0x1.516daa2cf6642p+0, 0x1.5257de83f4eefp+0,
    0x1.5342b569d4f82p+0, 0x1.542e2f4f6ad27p+0, 0x1.551a4ca5d920fp+0, 0x1.56070dde910d2p+0,
    0x1.56f4736b527dap+0, 0x1.57e27dbe2c4cfp+0, 0x1.58d12d497c7fdp+0, 0x1.59c0827ff07ccp+0,
    0x1.5ab07dd485429p+0, 0x1.5ba11fba87a03p+0, 0x1.5c9268a5946b7p+0, 0x1.5d84590998b93p+0,
    0x1.5e76f15ad2148p+0, 0x1.5f6a320dceb71p+0, 0x1.605e1b976dc09p+0, 0x1.6152ae6cdf6f4p+0,
    0x1.6247eb03a5585p+0, 0x1.633dd1d1929fdp+0, 0x1.6434634ccc320p+0, 0x1.652b9febc8fb7p+0,
    0x1.6623882552225p+0, 0x1.671c1c70833f6p+0, 0x1.68155d44ca973p+0, 0x1.690f4b19e9538p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6b052fa75173ep+0, 0x1.6c012750bdabfp+0, 0x1.6cfdcddd47645p+0,
    0x1.6dfb23c651a2fp+0, 0x1.6ef9298593ae5p+0, 0x1.6ff7df9519484p+0, 0x1.70f7466f42e87p+0,
    0x1.71f75e8ec5f74p+0, 0x1.72f8286ead08ap+0, 0x1.73f9a48a58174p+0, 0x1.74fbd35d7cbfdp+0,
    0x1.75feb564267c9p+0, 0x1.77024b1ab6e09p+0, 0x1.780694fde5d3fp+0, 0x1.790b938ac1cf6p+0,
    0x1.7a11473eb0187p+0, 0x1.7b17b0976cfdbp+0, 0x1.7c1ed0130c132p+0, 0x1.7d26a62ff86f0p+0,
    0x1.7e2f336cf4e62p+0, 0x1.7f3878491c491p+0, 0x1.80427543e1a12p+0, 0x1.814d2add106d9p+0,
    0x1.82589994cce13p+0, 0x1.8364c1eb941f7p+0, 0x1.8471a4623c7adp+0, 0x1.857f4179f5b21p+0,
    0x1.868d99b4492edp+0, 0x1.879cad931a436p+0, 0x1.88ac7d98a6699p+0, 0x1.89bd0a478580fp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8be05bad61778p+0, 0x1.8cf3216b5448cp+0, 0x1.8e06a5e0866d9p+0,
    0x1.8f1ae99157736p+0, 0x1.902fed0282c8ap+0, 0x1.9145b0b91ffc6p+0, 0x1.925c353aa2fe2p+0,
    0x1.93737b0cdc5e5p+0, 0x1.948b82b5f98e5p+0, 0x1.95a44cbc8520fp+0, 0x1.96bdd9a7670b3p+0,
    0x1.97d829fde4e50p+0, 0x1.98f33e47a22a2p+0, 0x1.9a0f170ca07bap+0, 0x1.9b2bb4d53fe0dp+0,
    0x1.9c49182a3f090p+0, 0x1.9d674194bb8d5p+0, 0x1.9e86319e32323p+0, 0x1.9fa5e8d07f29ep+0,
    0x1.a0c667b5de565p+0, 0x1.a1e7aed8eb8bbp+0, 0x1.a309bec4a2d33p+0, 0x1.a42c980460ad8p+0,
    0x1.a5503b23e255dp+0, 0x1.a674a8af46052p+0, 0x1.a799e1330b358p+0, 0x1.a8bfe53c12e59p+0,
    0x1.a9e6b5579fdbfp+0, 0x1.ab0e521356ebap+0, 0x1.ac36bbfd3f37ap+0, 0x1.ad5ff3a3c2774p+0,
    0x1.ae89f995ad3adp+0, 0x1.afb4ce622f2ffp+0, 0x1.b0e07298db666p+0, 0x1.b20ce6c9a8952p+0,
    0x1.b33a2b84f15fbp+0, 0x1.b468415b749b1p+0, 0x1.b59728de5593ap+0, 0x1.b6c6e29f1c52ap+0,
    0x1.b7f76f2fb5e47p+0, 0x1.b928cf22749e4p+0, 0x1.ba5b030a1064ap+0, 0x1.bb8e0b79a6f1fp+0,
    0x1.bcc1e904bc1d2p+0, 0x1.bdf69c3f3a207p+0, 0x1.bf2c25bd71e09p+0, 0x1.c06286141b33dp+0,
    0x1.c199bdd85529cp+0, 0x1.c2d1cd9fa652cp+0, 0x1.c40ab5fffd07ap+0, 0x1.c544778fafb22p+0,
    0x1.c67f12e57d14bp+0, 0x1.c7ba88988c933p+0, 0x1.c8f6d9406e7b5p+0, 0x1.ca3405751c4dbp+0,
    0x1.cb720dcef9069p+0, 0x1.ccb0f2e6d1675p+0, 0x1.cdf0b555dc3fap+0, 0x1.cf3155b5bab74p+0,
    0x1.d072d4a07897cp+0, 0x1.d1b532b08c968p+0, 0x1.d2f87080d89f2p+0, 0x1.d43c8eacaa1d6p+0,
    0x1.d5818dcfba487p+0, 0x1.d6c76e862e6d3p+0, 0x1.d80e316c98398p+0, 0x1.d955d71ff6075p+0,
    0x1.da9e603db3285p+0, 0x1.dbe7cd63a8315p+0, 0x1.dd321f301b460p+0, 0x1.de7d5641c0658p+0,
    0x1.dfc97337b9b5fp+0, 0x1.e11676b197d17p+0, 0x1.e264614f5a129p+0, 0x1.e3b333b16ee12p+0,
    0x1.e502ee78b3ff6p+0, 0x1.e653924676d76p+0, 0x1.e7a51fbc74c83p+0, 0x1.e8f7977cdb740p+0,
    0x1.ea4afa2a490dap+0, 0x1.eb9f4867cca6ep+0, 0x1.ecf482d8e67f1p+0, 0x1.ee4aaa2188510p+0,
    0x1.efa1bee615a27p+0, 0x1.f0f9c1cb6412ap+0, 0x1.f252b376bba97p+0, 0x1.f3ac948dd7274p+0,
    0x1.f50765b6e4540p+0, 0x1.f6632798844f8p+0, 0x1.f7bfdad9cbe14p+0, 0x1.f91d802243c89p+0,
    0x1.fa7c1819e90d8p+0, 0x1.fbdba3692d514p+0, 0x1.fd3c22b8f71f1p+0, 0x1.fe9d96b2a23d9p+0
};

// For the 64 slices [1 + i / 64, 1 + (i + 1) / 64) of the mantissa: a
// reciprocal c of the slice's centre with 20 significant bits (so m * c is
// exact in double) and -log10 (c). The slices next to 1.0 keep results near
// log10 (1) = 0 relatively accurate: slice 0 uses c = 1, and the last one
// c = 1/2 with the double of log10 (2) used below, so that for x just under 1
// (e = -1) the two terms cancel exactly and only the polynomial remains.
struct LogSlice
{
    double reciprocal;
    double minusLog10;
};

constexpr LogSlice logTable[64] = {
    { 0x1.0000000000000p+0, 0x0.0p+0 }, { 0x1.f446600000000p-1, 0x1.49afd75c83338p-7 },
    { 0x1.ecc0800000000p-1, 0x1.10a7f50793697p-6 }, { 0x1.e573a00000000p-1, 0x1.7adcf617c3cdap-6 },
    { 0x1.de5d600000000p-1, 0x1.e3813ebb5e024p-6 }, { 0x1.d77b600000000p-1, 0x1.25505404443c9p-5 },
    { 0x1.d0cb600000000p-1, 0x1.58235910f72d0p-5 }, { 0x1.ca4b400000000p-1, 0x1.8a3f34514c16bp-5 },
    { 0x1.c3f9000000000p-1, 0x1.bba92345382bfp-5 }, { 0x1.bdd2c00000000p-1, 0x1.ec660cdaf3711p-5 },
    { 0x1.b7d6c00000000p-1, 0x1.0e3d397a86b36p-4 }, { 0x1.b203600000000p-1, 0x1.25f531df86bccp-4 },
    { 0x1.ac57000000000p-1, 0x1.3d5d3a4f31e05p-4 }, { 0x1.a6d0200000000p-1, 0x1.54775ba5c4360p-4 },
    { 0x1.a16d400000000p-1, 0x1.6b45ddb2867b8p-4 }, { 0x1.9c2d200000000p-1, 0x1.81ca340a9f5c7p-4 },
    { 0x1.970e400000000p-1, 0x1.98071d01476e7p-4 }, { 0x1.920fc00000000p-1, 0x1.adfcd4e09d80cp-4 },
    { 0x1.8d30200000000p-1, 0x1.c3ae848280e9cp-4 }, { 0x1.886e600000000p-1, 0x1.d91d540edf5fcp-4 },
    { 0x1.83c9800000000p-1, 0x1.ee4a9429464c5p-4 }, { 0x1.7f40600000000p-1, 0x1.019c29971d5c2p-3 },
    { 0x1.7ad2200000000p-1, 0x1.0bf3d1e106070p-3 }, { 0x1.767dc00000000p-1, 0x1.162d2a0ac877ep-3 },
    { 0x1.7242800000000p-1, 0x1.204894facd4a9p-3 }, { 0x1.6e1f800000000p-1, 0x1.2a46d23527eadp-3 },
    { 0x1.6a13c00000000p-1, 0x1.34290277477bfp-3 }, { 0x1.661ec00000000p-1, 0x1.3def1eeecf341p-3 },
    { 0x1.623fa00000000p-1, 0x1.479a1a806d258p-3 }, { 0x1.5e75c00000000p-1, 0x1.512a58f7ecd59p-3 },
    { 0x1.5ac0600000000p-1, 0x1.5aa09ccdbb1b8p-3 }, { 0x1.571ee00000000p-1, 0x1.63fd65cbacc83p-3 },
    { 0x1.5390a00000000p-1, 0x1.6d4140b7a8d51p-3 }, { 0x1.5015000000000p-1, 0x1.766cc781f94cbp-3 },
    { 0x1.4cab800000000p-1, 0x1.7f804be2e9749p-3 }, { 0x1.4953a00000000p-1, 0x1.887c299964ed3p-3 },
    { 0x1.460cc00000000p-1, 0x1.91611dddb0556p-3 }, { 0x1.42d6600000000p-1, 0x1.9a2f9b8c0b24dp-3 },
    { 0x1.3fb0200000000p-1, 0x1.a2e7c6f0bcb8ap-3 }, { 0x1.3c99600000000p-1, 0x1.ab8a7f44c47cbp-3 },
    { 0x1.3991c00000000p-1, 0x1.b417fc6bf3273p-3 }, { 0x1.3698e00000000p-1, 0x1.bc907da9ec271p-3 },
    { 0x1.33ae400000000p-1, 0x1.c4f4a640d165ep-3 }, { 0x1.30d1a00000000p-1, 0x1.cd4469c66deb3p-3 },
    { 0x1.2e02600000000p-1, 0x1.d580dac5046abp-3 }, { 0x1.2b40400000000p-1, 0x1.dda9fd329117bp-3 },
    { 0x1.288b000000000p-1, 0x1.e5bfd971ac988p-3 }, { 0x1.25e2200000000p-1, 0x1.edc33e1ae2c85p-3 },
    { 0x1.2345600000000p-1, 0x1.f5b441e50e7a3p-3 }, { 0x1.20b4800000000p-1, 0x1.fd9300367cd64p-3 },
    { 0x1.1e2f000000000p-1, 0x1.02b03010b2c99p-2 }, { 0x1.1bb4a00000000p-1, 0x1.068e45ee9cd20p-2 },
    { 0x1.1945400000000p-1, 0x1.0a63a6ad38e9ap-2 }, { 0x1.16e0600000000p-1, 0x1.0e30d11c98724p-2 },
    { 0x1.1486000000000p-1, 0x1.11f57c318f539p-2 }, { 0x1.1235800000000p-1, 0x1.15b26173b5215p-2 },
    { 0x1.0fef000000000p-1, 0x1.1967083870fdbp-2 }, { 0x1.0db2000000000p-1, 0x1.1d13fd125ac3ap-2 },
    { 0x1.0b7e600000000p-1, 0x1.20b9331819665p-2 }, { 0x1.0954000000000p-1, 0x1.24569e4f93a59p-2 },
    { 0x1.0732600000000p-1, 0x1.27ecd5ea1185ap-2 }, { 0x1.0519800000000p-1, 0x1.2b7b9d473269bp-2 },
    { 0x1.0309200000000p-1, 0x1.2f0324ec98da6p-2 }, { 0x1.0000000000000p-1, 0x1.34413509f79ffp-2 }
};

// (2^r - 1) / r for |r| <= 1/64: 2^r - 1 = r p (r) with a relative error
// below 2e-11 (Chebyshev fit). Estrin's scheme: shorter dependency chains
// than Horner's. The callers finish with one multiply-add: s 2^r = (s r) p + s.
template <bool fused>
inline double exp2MinusOneOverR (double r) noexcept
{
    const double r2 = r * r;
    const double high = mulAdd<fused> (r, 0x1.3b2b07e751e76p-7, 0x1.c6b13c8debb72p-5);
    const double low = mulAdd<fused> (r, 0x1.ebfbdff822364p-3, 0x1.62e42fef8db01p-1);
    return mulAdd<fused> (r2, high, low);
}

// (2^r - 1) / r for |r| <= 1/512, with the table's finer split: 2^r = 1 +
// r p (r) with a relative error below 3e-10 (Chebyshev economisation of the
// series).
template <bool fused>
inline double exp2MinusOneOverRFine (double r) noexcept
{
    return mulAdd<fused> (r, 0x1.ebfbe3a9ac7dep-3, 0x1.62e4337d04b9dp-1);
}

// 20 log10 (1 + r) / r for |r| <= 1/64, relative error below 2e-9
// (Chebyshev fit for log10, the 20 folded into the coefficients).
template <bool fused>
inline double decibelsOfOnePlusOverR (double r) noexcept
{
    const double r2 = r * r;
    const double high = mulAdd<fused> (r, 20.0 * -0x1.bcca433b291e2p-4, 20.0 * 0x1.28859a89cf1f2p-3);
    const double low = mulAdd<fused> (r, 20.0 * -0x1.bcb7b13fd2c90p-3, 20.0 * 0x1.bcb7b1474438fp-2);
    return mulAdd<fused> (r2, high, low);
}

// Splits z = x c (|z| <= 150 here) as z = k / 2^bits + r with integer k and
// |r| <= 2^-(bits + 1); returns 2^(k / 2^bits) from the table with floor (k /
// 2^bits) added to its exponent. Adding 1.5 * 2^(52 - bits) rounds z to a
// multiple of 2^-bits and leaves 2^51 + k in the low mantissa bits: no
// float-to-int conversion, so NaN cannot trap or invoke undefined behaviour.
// Fused, the product is not rounded before the split.
template <int bits, bool fused>
inline double splitExp2 (double x, double c, double& r) noexcept
{
    static_assert (bits == 5 || bits == 8);
    constexpr double roundingShift = 0x1.8p52 / double (1 << bits);
    double shifted;

    if constexpr (fused)
    {
        shifted = std::fma (x, c, roundingShift);
        r = std::fma (x, c, -(shifted - roundingShift));
    }
    else
    {
        const double z = x * c;
        shifted = z + roundingShift;
        r = z - (shifted - roundingShift);
    }

    const std::uint64_t k = bitsOf (shifted);
    constexpr std::uint64_t mask = (1u << bits) - 1u;
    return doubleFromBits (bitsOf (exp2Table[(k & mask) << (8 - bits)]) + ((k >> bits) << 52));
}

// e^(2 |x|) - 1 for the tanh functions, without cancellation near 0 (scale
// - 1 is exact there). tanhf is exactly 1 from 9.0109 on: the clamp also
// maps infinity there and lets NaN through (std::min keeps its first
// argument). Programme material stays below the clamp: a branch predicts
// well here.
template <bool fused>
inline double expTwiceMagnitudeMinusOne (float x) noexcept
{
    const float magnitude = std::min (std::fabs (x), 9.5f);
    constexpr double twoLog2e = 0x1.71547652b82fep1;

    double r;
    const double scale = splitExp2<5, fused> (static_cast<double> (magnitude), twoLog2e, r);
    return mulAdd<fused> (scale * r, exp2MinusOneOverR<fused> (r), scale - 1.0);
}

template <bool fused = false>
inline float tanh (float x) noexcept
{
    const double expMinusOne = expTwiceMagnitudeMinusOne<fused> (x);
    const double result = expMinusOne / (expMinusOne + 2.0);
    return std::copysign (static_cast<float> (result), x);
}

// tanh (x) / x, the gain the waveshaper gives a level x, with one division
// in double for both quotients. NaN for 0 (0 / 0, as tanh (0) / 0), 0 for
// an infinite x, NaN for NaN.
template <bool fused = false>
inline float tanhOverX (float x) noexcept
{
    const double expMinusOne = expTwiceMagnitudeMinusOne<fused> (x);
    const auto magnitude = static_cast<double> (std::fabs (x));
    return static_cast<float> (expMinusOne / mulAdd<fused> (expMinusOne, magnitude, 2.0 * magnitude));
}

// The mantissa of a normal float as a number in [1, 2), taken in the vector
// unit where x already is.
inline double mantissaOf (float x) noexcept
{
#if PELLAM_SSE2
    const auto bits = _mm_castps_si128 (_mm_set_ss (x));
    const auto mantissa = _mm_or_si128 (_mm_and_si128 (bits, _mm_cvtsi32_si128 (0x007fffff)), _mm_cvtsi32_si128 (0x3f800000));
    return static_cast<double> (_mm_cvtss_f32 (_mm_castsi128_ps (mantissa)));
#else
    return static_cast<double> (floatFromBits ((bitsOf (x) & 0x007fffffu) | 0x3f800000u));
#endif
}

// 20 log10 (x) + offset, a level in decibels, for a normal positive x
// (FLT_MIN <= x <= FLT_MAX; infinity gives 20 log10 (2^128) dB, a hair above
// the largest float's level), in double: x = 2^e * m with m in [1, 2);
// m * c - 1 is exact and small. The 20 is applied to the table terms and the
// polynomial separately, so that the exact cancellation just under 1 stays
// exact; the offset joins the table's terms, off the polynomial's path.
template <bool fused = false>
inline float decibelsOfNormal (float x, float offset = 0.0f) noexcept
{
    const std::uint32_t bits = bitsOf (x);
    const auto exponent = static_cast<double> (static_cast<int> (bits >> 23) - 127);
    // The slice's byte offset in one shift and mask (each slice is 16 bytes).
    static_assert (sizeof (LogSlice) == 16);
    const auto sliceOffset = (bits >> 13) & (63u << 4);
    const auto& slice = *reinterpret_cast<const LogSlice*> (reinterpret_cast<const char*> (logTable) + sliceOffset);
    const double r = mulAdd<fused> (mantissaOf (x), slice.reciprocal, -1.0);

    constexpr double log10of2 = 0x1.34413509f79ffp-2;
    const double tableTerms = mulAdd<fused> (exponent, 20.0 * log10of2, 20.0 * slice.minusLog10) + static_cast<double> (offset);
    return static_cast<float> (mulAdd<fused> (r, decibelsOfOnePlusOverR<fused> (r), tableTerms));
}

// 10^(-x / 20), the gain of a reduction of x dB, for -900 < x < 900 (the
// division folded into the exponent's factor).
template <bool fused = false>
inline float gainOfReduction (float decibels) noexcept
{
    constexpr double minusLog2of10Over20 = -0x1.a934f0979a371p1 / 20.0;
    double r;
    const double scale = splitExp2<8, fused> (static_cast<double> (decibels), minusLog2of10Over20, r);
    return static_cast<float> (mulAdd<fused> (scale * r, exp2MinusOneOverRFine<fused> (r), scale));
}

// The fast atan lives in PellamAtan.h, for callers outside the library.
using Pellam::FastMath::atan;
using Pellam::FastMath::atanPair;

} // namespace FastMath

// The functions of the per-sample path: the fast ones for float (with or
// without fused multiply-add), the C library's for double.
template <typename T, bool fused = false>
struct Math;

template <bool fused>
struct Math<float, fused>
{
    static float tanh (float x) noexcept             { return FastMath::tanh<fused> (x); }
    static float tanhOverX (float x) noexcept        { return FastMath::tanhOverX<fused> (x); }
    static float decibelsOfNormal (float x, float offset) noexcept { return FastMath::decibelsOfNormal<fused> (x, offset); }
    static float gainOfReduction (float x) noexcept  { return FastMath::gainOfReduction<fused> (x); }
};

template <bool fused>
struct Math<double, fused>
{
    static double tanh (double x) noexcept             { return std::tanh (x); }
    static double tanhOverX (double x) noexcept        { return std::tanh (x) / x; }
    static double decibelsOfNormal (double x, double offset) noexcept { return 20.0 * std::log10 (std::min (x, std::numeric_limits<double>::max())) + offset; }
    static double gainOfReduction (double x) noexcept  { return std::pow (10.0, -x / 20.0); }
};

//==============================================================================
// Follows a target with one pole and snaps onto it once the value stops moving
// in the floating-point grid (or toggles between two neighbours).
template <typename T>
class Smoother final
{
public:
    Smoother (T rate, T time, T initialCoefficient, T initialCurrent, T initialPrevious, T lambda) noexcept
        : sampleRate (rate),
          timeMs (time),
          coefficient (initialCoefficient),
          current (initialCurrent),
          previous (initialPrevious),
          logConstant (lambda)
    {
    }

    virtual void init (float newSampleRate) noexcept
    {
        sampleRate = static_cast<T> (newSampleRate);
        coefficient = timeConstantCoefficient (timeMs, sampleRate, logConstant);
        // Keeps the next step from looking converged; current is left alone.
        previous = isExactly (current, T (0)) ? T (1) : -current;
    }

    template <bool fused = false>
    T process (T target) noexcept
    {
        const T next = mulAdd<fused> (target - current, coefficient, current);

        // Compared with the value two steps back: NaN never matches.
        if (isExactly (next, previous))
        {
            previous = target;
            current = target;
        }
        else
        {
            previous = current;
            current = next;
        }

        return current;
    }

    // True when a step towards this target would return the target and
    // change nothing: the value sits on it and the last step did too.
    bool isSettledAt (T target) const noexcept
    {
        return isExactly (current, target) && isExactly (previous, target) && isExactly (target - target, T (0));
    }

    T sampleRate;
    T timeMs;
    T coefficient;
    T current;
    T previous;
    T logConstant;
};

//==============================================================================
// Envelope with separate coefficients for a rising and a falling input.
template <typename T>
struct Ballistics
{
    void init (float newSampleRate) noexcept
    {
        sampleRate = static_cast<T> (newSampleRate);
        attackCoefficient = timeConstantCoefficient (attackMs, sampleRate, logConstant);
        releaseCoefficient = timeConstantCoefficient (releaseMs, sampleRate, logConstant);
    }

    template <bool fused = false>
    T process (T input) noexcept
    {
        const T difference = input - state;

        if (isExactly (difference, difference))
        {
            // Rising: state + d x attack; falling: state + d x release;
            // equal: state + 0 x release = state (the state is never -0: it
            // starts at +0 or 1, and a sum is -0 only if both terms are).
            // Both steps are taken and the right one is the larger for the
            // larger coefficient (the smaller otherwise), which picks it
            // without a branch on the direction: on programme material that
            // changes unpredictably from sample to sample.
            const T rising = mulAdd<fused> (difference, attackCoefficient, state);
            const T falling = mulAdd<fused> (difference, releaseCoefficient, state);
            state = attackCoefficient >= releaseCoefficient ? maxOf (rising, falling) : minOf (rising, falling);
        }
        // else NaN: the input is NaN (or an infinite state met an infinite
        // input); the state stays

        return state;
    }

    T sampleRate;
    T attackMs;
    T releaseMs;
    T attackCoefficient;
    T releaseCoefficient;
    T state;
    T logConstant;
};

//==============================================================================
// Waveshaper with the envelope that holds its gain factor. The template
// arguments are the envelope's attack and release in milliseconds and the
// curve (0: tanh, the only one there is).
template <typename T, int attackTimeMs, int releaseTimeMs, int curve>
class Saturator final
{
public:
    static_assert (curve == 0, "tanh is the only curve");

    Saturator() noexcept
        : ballistics { T (defaultSampleRate),
                       T (attackTimeMs),
                       T (releaseTimeMs),
                       timeConstantCoefficient (T (attackTimeMs), T (defaultSampleRate), T (logConstant63)),
                       timeConstantCoefficient (T (releaseTimeMs), T (defaultSampleRate), T (logConstant63)),
                       T (1),
                       T (logConstant63) }
    {
    }

    virtual void process (T& x) noexcept
    {
        x = Math<T>::tanh (x);
    }

    // The gain the curve gives a level x: tanh (x) / x (NaN for 0).
    template <bool fused = false>
    T gainAt (T x) const noexcept
    {
        return Math<T, fused>::tanhOverX (x);
    }

    Ballistics<T> ballistics;
};

//==============================================================================
template <typename T>
class FetKernel;

// For the library's tests: which per-sample path a compressor takes (with
// fused multiply-add where the processor has it, or without). For the
// plug-in's signal chain: an instance's per-sample kernel (PellamKernel.h).
struct FetAccess
{
    template <typename T>
    static FetKernel<T>& kernel (Compressor::Fet<T>& fet) noexcept;

    template <typename T>
    static bool usesFusedMultiplyAdd (const Compressor::Fet<T>& fet) noexcept;

    template <typename T>
    static void useFusedMultiplyAdd (Compressor::Fet<T>& fet, bool fused) noexcept;
};

} // namespace Pellam::detail
