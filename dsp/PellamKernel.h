#pragma once

// The compressor's per-sample step and state, as a header: the public class
// Pellam::Compressor::Fet runs it through its block operations, and a caller
// that runs more work per sample (the plug-in's signal chain) can run the
// very same step inline in its own loop, reaching an instance's kernel
// through detail::FetAccess. Not part of the public interface.

#include "Pellam.h"
#include "PellamInternal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace Pellam::detail
{

// Step tables of the public enumerations, indexed by the enumerator. Kept as
// float literals so that both instantiations use the same times.
constexpr float attackTimesMs[] = { 10.0f, 0.8f, 0.67f, 0.54f, 0.41f, 0.28f, 0.15f, 0.02f, 0.0f };
constexpr float releaseTimesMs[] = { 1100.0f, 925.0f, 750.0f, 575.0f, 400.0f, 225.0f, 50.0f, 0.0f };
constexpr float ratios[] = { 1.0f, 2.0f, 4.0f, 8.0f, 12.0f, 20.0f, 16.0f };
constexpr std::size_t ratioAllIndex = 6;

constexpr float smoothingTimeMs = 20.0f;

// Every smoother of the compressor: 20 ms to 99 % of a step.
template <typename T>
Smoother<T> makeSmoother (T start) noexcept
{
    const auto rate = T (defaultSampleRate);
    return { rate,
             T (smoothingTimeMs),
             timeConstantCoefficient (T (smoothingTimeMs), rate, T (logConstant99)),
             start,
             detail::isExactly (start, T (0)) ? T (1) : -start,
             T (logConstant99) };
}

// Back to a smoother's construction state, keeping its rate and coefficient.
template <typename T>
void restart (Smoother<T>& smoother, T start) noexcept
{
    smoother.current = start;
    smoother.previous = detail::isExactly (start, T (0)) ? T (1) : -start;
}

template <typename T>
T decibelsToGain (T decibels) noexcept
{
    return std::pow (T (10), decibels / T (20));
}

template <typename T>
struct SmoothedGain
{
    T target = T (1);
    Smoother<T> smoother = makeSmoother (T (1));
};

//==============================================================================
// Detector, gain computer, envelope and saturation stage, one gain for both
// channels.
template <typename T>
class CompressorStereo final
{
public:
    virtual void init (float sampleRate) noexcept
    {
        ballistics.init (sampleRate);
        saturator.ballistics.init (sampleRate);
        amountSmoother.init (sampleRate);
        ratioSmoother.init (sampleRate);
    }

    // How a detector magnitude becomes a level: 20 log10 (magnitude) +
    // decibels, from floor (the level floor in the magnitude's own scale) up.
    struct LevelScale
    {
        T floor;
        T decibels;
    };

    // Runs after the input gain and before the output gain, on the mean
    // magnitude of the two channels and the detector's magnitude (the side
    // chain's or the channels'), which the caller may take before the input
    // gain and scale here instead. While settled the ratio smoother sits
    // exactly on its target, where its step would return the target
    // unchanged, and the slope for it is known.
    template <bool fused>
    [[gnu::always_inline]] void process (T& left, T& right, T mean, T magnitude, LevelScale scale, bool settled) noexcept
    {
        // From the floor up the magnitude is a number or infinity, the usual
        // case; NaN fails both comparisons and stays NaN. An infinite or
        // overflowing magnitude gives a finite level, about that of the
        // largest finite value: the envelope must never hold infinity, since
        // inf - inf would freeze it at NaN.
        T level;

        if (magnitude >= scale.floor)
            level = Math<T, fused>::decibelsOfNormal (magnitude, scale.decibels);
        else
            level = magnitude < scale.floor ? floorDb : magnitude;

        const T currentSlope = settled ? slope : slopeFor (ratioSmoother.template process<fused> (ratio));

        // Hard knee: -min ((threshold - level) x slope, 0), that is
        // max (y, 0) with y = (level - threshold) x slope, without a branch
        // (the detector crosses the threshold at random on programme
        // material). It keeps a NaN level NaN, which the envelope ignores; a
        // zero target may be -0 instead of +0, which the envelope treats alike.
        const T overshoot = (level - threshold) * currentSlope;
        const T target = detail::maxOf (overshoot, T (0));
        const T envelope = ballistics.template process<fused> (target);
        gainReduction = -envelope;

        // The saturated share grows with the reduction, full from
        // saturationRangeDb on, and only in RatioAll (saturationShare is 0
        // otherwise). The envelope is never NaN.
        const T share = detail::minOf (envelope, saturationRangeDb) * saturationShare;
        const T weight = std::sqrt (amountSmoother.template process<fused> (share));

        // Gain the waveshaper would give the mean level; NaN for silence,
        // where the envelope keeps its last factor.
        const T factor = saturator.ballistics.template process<fused> (saturator.template gainAt<fused> (mean));

        // Dry and saturated shares, (1 - w) + k w, then the reduction: the
        // envelope starts at 0 and only moves towards targets between 0 and
        // (20 log10 (largest finite) + up to 120 dB of input gain) x slope
        // (< 1), inside the fast range.
        const T mix = detail::mulAdd<fused> (weight, factor, T (1) - weight);
        const T gain = Math<T, fused>::gainOfReduction (envelope);
        const T total = mix * gain;
        left *= total;
        right *= total;
    }

    // 1 - 1 / r, remembered for the last r: a ratio that has not changed
    // gives the same slope without the division.
    T slopeFor (T smoothedRatio) noexcept
    {
        if (! detail::isExactly (smoothedRatio, slopeRatio))
        {
            slopeRatio = smoothedRatio;
            slope = T (1) - T (1) / smoothedRatio;
        }

        return slope;
    }

    void reset() noexcept
    {
        gainReduction = T (0);
        ballistics.state = T (0);
        saturator.ballistics.state = T (1);
        restart (amountSmoother, T (0));
        restart (ratioSmoother, T (1));
    }

    T ratio = T (1);
    static constexpr T threshold = T (0); // dB; no operation changes it
    T gainReduction = T (0);
    T saturationShare = T (0); // 1 / saturationRangeDb in RatioAll, else 0
    static constexpr T saturationRangeDb = T (6); // dB of reduction at which the saturated share is full
    bool sideChainEnabled = false;
    T floorDb = T (-96);
    T floorLinear = T (1.5848925e-05f); // 10^(-96 / 20) in single precision

    Ballistics<T> ballistics { T (defaultSampleRate), T (0), T (0), T (1), T (1), T (0), T (logConstant63) };
    Saturator<T, 0, 1, 0> saturator;
    Smoother<T> amountSmoother = makeSmoother (T (0));
    Smoother<T> ratioSmoother = makeSmoother (T (1));

    // The last smoothed ratio and its slope 1 - 1 / r (NaN never matches);
    // while the compressor is settled, the slope of ratio.
    T slopeRatio = T (1);
    T slope = T (0);
};

#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GNUC__)
 #define PELLAM_FUSED_PATH 1
#else
 #define PELLAM_FUSED_PATH 0
#endif

inline bool fusedMultiplyAddAvailable() noexcept
{
#if PELLAM_FUSED_PATH
    // The explicit init makes the answer right even if a compressor is
    // built by a static constructor that runs before the runtime's own.
    static const bool available = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
    return available;
#else
    return false;
#endif
}

//==============================================================================
template <typename T>
class FetKernel
{
public:
    virtual void process (T& sample, T sideChain) noexcept
    {
        T right = sample;
        processStereo<false> (sample, right, sideChain);
    }

    // Forced inline: every entry point should be one flat function, without
    // a call per sample.
    template <bool fused>
    [[gnu::always_inline]] void processStereo (T& leftSample, T& rightSample, T sideChain) noexcept
    {
        // Local copies: a store through the references might alias the state,
        // which would make the compiler reload it after every write.
        T left = leftSample;
        T right = rightSample;

        if (settled)
        {
            // Every gain smoother and the ratio smoother sit exactly on their
            // targets, where a step returns the target and changes nothing
            // (the usual case: settings change only now and then).
            // The detector's level comes from the magnitudes before the input
            // gain, the gain's decibels added at the logarithm's last step
            // (levelScale): 20 log10 (g s) = 20 log10 (s) + 20 log10 (g). It
            // keeps the gain's multiply off the path from a sample to its
            // reduction.
            const T sum = std::abs (left) + std::abs (right);
            const T mean = sum * (inputGain.target * T (0.5));
            const T magnitude = stereo.sideChainEnabled ? std::abs (sideChain) : sum;

            left *= inputGain.target;
            right *= inputGain.target;

            stereo.template process<fused> (left, right, mean, magnitude, levelScale, true);

            leftSample = left * outputGain.target;
            rightSample = right * outputGain.target;
            return;
        }

        // The side-chain smoother only advances while the side chain is on.
        if (stereo.sideChainEnabled)
            sideChain *= sideChainGain.smoother.template process<fused> (sideChainGain.target);

        const T input = inputGain.smoother.template process<fused> (inputGain.target);
        left *= input;
        right *= input;

        const T mean = (std::abs (left) + std::abs (right)) * T (0.5);
        const T magnitude = stereo.sideChainEnabled ? std::abs (sideChain) : mean;
        stereo.template process<fused> (left, right, mean, magnitude, { stereo.floorLinear, T (0) }, false);

        const T output = outputGain.smoother.template process<fused> (outputGain.target);
        leftSample = left * output;
        rightSample = right * output;

        updateSettled();
    }

    // The per-sample path over a block; the side chain is zero when absent.
    // Mono is the left channel of a stereo pair with both channels alike.
    template <bool fused, bool isStereo>
    [[gnu::always_inline]] void processBlock (T* __restrict left, T* __restrict right,
                                              const T* __restrict sideChain, std::size_t numSamples) noexcept
    {
        std::size_t i = 0;

        // The reduction of every sample, for readers that need more than the
        // last one: the largest and the sum (off the envelope's path).
        T peak = reductionPeak;
        T reductionTotal = T (0);

        for (; i < numSamples && ! settled; ++i)
        {
            T r = isStereo ? right[i] : left[i];
            processStereo<fused> (left[i], r, sideChain != nullptr ? sideChain[i] : T (0));
            peak = detail::maxOf (peak, -stereo.gainReduction);
            reductionTotal += -stereo.gainReduction;

            if constexpr (isStereo)
                right[i] = r;
        }

        if (i == numSamples)
        {
            reductionPeak = peak;
            reductionSum += (double) reductionTotal;
            return;
        }

        // Settled, it stays so to the end of the block (only a setting
        // changes that): the rest runs the settled path of processStereo on
        // a local copy of the detector and its envelopes, which the compiler
        // keeps in registers instead of storing and reloading them through
        // memory the output arrays might share.
        CompressorStereo<T> local = stereo;
        const T input = inputGain.target;
        const T output = outputGain.target;
        const auto scale = levelScale;

        for (; i < numSamples; ++i)
        {
            T l = left[i];
            T r = isStereo ? right[i] : l;
            const T sum = std::abs (l) + std::abs (r);
            const T mean = sum * (input * T (0.5));
            const T side = sideChain != nullptr ? sideChain[i] : T (0);
            const T magnitude = local.sideChainEnabled ? std::abs (side) : sum;

            l *= input;
            r *= input;
            local.template process<fused> (l, r, mean, magnitude, scale, true);
            peak = detail::maxOf (peak, -local.gainReduction);
            reductionTotal += -local.gainReduction;

            left[i] = l * output;

            if constexpr (isStereo)
                right[i] = r * output;
        }

        stereo = local;
        reductionPeak = peak;
        reductionSum += (double) reductionTotal;
    }

    template <bool fused>
    [[gnu::always_inline]] void processStereoBlock (T* left, T* right, const T* sideChain, std::size_t numSamples) noexcept
    {
        processBlock<fused, true> (left, right, sideChain, numSamples);
    }

    template <bool fused>
    [[gnu::always_inline]] void processMonoBlock (T* samples, const T* sideChain, std::size_t numSamples) noexcept
    {
        processBlock<fused, false> (samples, nullptr, sideChain, numSamples);
    }

    // Called after every change of a target, a smoother or the side-chain
    // switch, and after every sample processed while unsettled.
    void updateSettled() noexcept
    {
        settled = inputGain.smoother.isSettledAt (inputGain.target)
               && outputGain.smoother.isSettledAt (outputGain.target)
               && stereo.ratioSmoother.isSettledAt (stereo.ratio)
               && (! stereo.sideChainEnabled || sideChainGain.smoother.isSettledAt (sideChainGain.target));

        if (settled)
        {
            stereo.slopeFor (stereo.ratio);

            // The detector's magnitude before the input gain: the side chain's,
            // or the sum of the channels' (twice their mean). Past 120 dB of
            // gain a level taken before the gain could pass the largest
            // finite level and leave the range the reduction's gain is
            // computed in: such gains take the general path, which applies
            // the gain first.
            const T gain = stereo.sideChainEnabled ? sideChainGain.target : inputGain.target * T (0.5);

            if (gain > T (0) && gain <= T (1.0e6))
                levelScale = { stereo.floorLinear / gain, T (20) * std::log10 (gain) };
            else
                settled = false;
        }
    }

    void init (float sampleRate) noexcept
    {
        inputGain.smoother.init (sampleRate);
        stereo.init (sampleRate);
        outputGain.smoother.init (sampleRate);
        sideChainGain.smoother.init (sampleRate);
        updateSettled();
    }

    void setInput (T decibels) noexcept
    {
        inputGain.target = decibelsToGain (decibels);
        sideChainGain.target = inputGain.target;
        updateSettled();
    }

    void setOutput (T decibels) noexcept
    {
        outputGain.target = decibelsToGain (decibels);
        updateSettled();
    }

    void setAttack (std::size_t index) noexcept
    {
        auto& ballistics = stereo.ballistics;
        ballistics.attackMs = T (attackTimesMs[index]);
        ballistics.attackCoefficient = timeConstantCoefficient (ballistics.attackMs, ballistics.sampleRate, ballistics.logConstant);
    }

    void setRelease (std::size_t index) noexcept
    {
        auto& ballistics = stereo.ballistics;
        ballistics.releaseMs = T (releaseTimesMs[index]);
        ballistics.releaseCoefficient = timeConstantCoefficient (ballistics.releaseMs, ballistics.sampleRate, ballistics.logConstant);
    }

    void setRatio (std::size_t index) noexcept
    {
        stereo.ratio = T (ratios[index]);
        stereo.saturationShare = index == ratioAllIndex ? T (1) / CompressorStereo<T>::saturationRangeDb : T (0);
        updateSettled();
    }

    void setSideChain (bool enabled) noexcept
    {
        stereo.sideChainEnabled = enabled;
        updateSettled();
    }

    void reset() noexcept
    {
        stereo.reset();
        restart (inputGain.smoother, T (1));
        restart (outputGain.smoother, T (1));
        restart (sideChainGain.smoother, T (1));
        updateSettled();
    }

#if PELLAM_FUSED_PATH
    // The same per-sample path built for processors with fused multiply-add
    // (and the three-operand vector instructions that come with them): the
    // fast functions' polynomials then round once per step, which shortens
    // the chain of dependent operations each sample waits on.
    [[gnu::target ("avx2,fma")]] void processStereoFused (T& left, T& right, T sideChain) noexcept
    {
        processStereo<true> (left, right, sideChain);
    }

    [[gnu::target ("avx2,fma")]] void processFused (T& sample, T sideChain) noexcept
    {
        T right = sample;
        processStereo<true> (sample, right, sideChain);
    }

    [[gnu::target ("avx2,fma")]] void processStereoBlockFused (T* left, T* right, const T* sideChain, std::size_t numSamples) noexcept
    {
        processStereoBlock<true> (left, right, sideChain, numSamples);
    }

    [[gnu::target ("avx2,fma")]] void processMonoBlockFused (T* samples, const T* sideChain, std::size_t numSamples) noexcept
    {
        processMonoBlock<true> (samples, sideChain, numSamples);
    }
#endif

    void processStereoBlockPlain (T* left, T* right, const T* sideChain, std::size_t numSamples) noexcept
    {
        processStereoBlock<false> (left, right, sideChain, numSamples);
    }

    void processMonoBlockPlain (T* samples, const T* sideChain, std::size_t numSamples) noexcept
    {
        processMonoBlock<false> (samples, sideChain, numSamples);
    }

    CompressorStereo<T> stereo;
    SmoothedGain<T> inputGain;
    SmoothedGain<T> outputGain;
    SmoothedGain<T> sideChainGain;

    // What the block operations' samples were reduced by since the last
    // takeReductionStats (dB, positive).
    T reductionPeak = T (0);
    double reductionSum = 0.0;

    // True while no smoother would move (and the input gain is one the
    // settled path handles): see processStereo.
    bool settled = false;
    typename CompressorStereo<T>::LevelScale levelScale { T (0), T (0) };

    // Whether the entry points take the fused path: float only (the double
    // path calls the C library), where the processor has it.
    bool fused = std::is_same_v<T, float> && fusedMultiplyAddAvailable();

protected:
    // Only ever destroyed as the public class's implementation object.
    ~FetKernel() = default;
};
} // namespace Pellam::detail
