#pragma once

#include <juce_dsp/juce_dsp.h>
#include <Pellam.h>

#include "HalfBandOversampler.h"
#include "SideChainLadder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The voicing of the chain: how the knobs map onto the compressor and the
// gain stages. Changing any of these changes the plug-in's sound.
namespace Voicing
{
// The compressor's input gain is "Smash" minus this many dB.
inline constexpr float smashInputOffsetDb = 1.0f;

// The side chain (with "AttacK power" on) is the high-passed signal times
// "Smash" times this.
inline constexpr float smashSideChainScale = 0.25f;

// The compressor's output gain in dB is "Smash" divided by these, with
// "AttacK power" on and off.
inline constexpr float smashOutputDivisorAttackOn = 1.5f;
inline constexpr float smashOutputDivisorAttackOff = 12.0f;

// Added to "Output Gain": its default of -10 dB gives unity.
inline constexpr float outputGainOffsetDb = 10.0f;

// The side chain's 24 dB/octave ladder high-pass, set for the rate it runs
// at, so the detector hears the same band at every "os" choice.
inline constexpr float sideChainCutoffHz = 40.0f;
inline constexpr float sideChainResonance = 0.1f;

// Every gain stage glides to a new setting over this time.
inline constexpr double gainRampSeconds = 0.02;

// "Smash" glides to a new setting over this time, linearly, moving the
// compressor's input gain, make-up gain and side chain together. With the
// instant attack the detector catches up only at the side chain's peaks;
// over 20 ms a jump from 0 to 25 (some 40 dB) would make each catch-up a
// step, over 50 ms each is about as small as the compressor's own ripple.
inline constexpr double smashGlideSeconds = 0.05;
} // namespace Voicing

// How long each switch takes to move between its two states. Long enough
// that the change has no edge to hear, short enough to feel immediate; in
// seconds, so the same at every rate and "os" choice.
namespace SwitchFades
{
// "Main Power" and the host's bypass: the processed signal and the delayed
// input are crossfaded. They can differ a lot in level, so the longest fade.
inline constexpr double powerSeconds = 0.02;

// "Phase on/off": the polarity glides through zero.
inline constexpr double phaseSeconds = 0.01;

// "TypeB/C/D power": the two curve settings are crossfaded.
inline constexpr double curveSeconds = 0.02;

// "AttacK power": two compressors, one per setting, run side by side and are
// crossfaded (the setting changes the detector and the make-up gain at once).
inline constexpr double attackSeconds = 0.02;

// An "os" change fades out, switches while silent and fades in again: the
// paths differ in delay, so they cannot be crossfaded without comb filtering.
inline constexpr double oversamplingSeconds = 0.01;

// The output fades in after a prepareToPlay that follows audible output
// within restartWindowSeconds: a host that prepares again while playing (as
// VST3 hosts do on a latency change) then hears no edge. A first prepare, an
// offline bounce and a start from silence begin at full level. The same fade
// brings the sound back after a block of unusable input.
inline constexpr double startSeconds = 0.005;
inline constexpr double restartWindowSeconds = 0.3;

// The filter cut-offs glide to a new setting over this time.
inline constexpr double cutoffGlideSeconds = 0.02;
} // namespace SwitchFades

// Input the chain refuses: a sample beyond +60 dBFS, or not a number, is a
// fault upstream rather than audio, and would take the filters seconds to
// forget.
namespace InputLimits
{
inline constexpr float maxUsableSample = 1000.0f;
}

// The shares of a raised-cosine fade of one length, worked out once (when
// prepared) instead of a cosine at every sample: the values SwitchFade::next
// computes, looked up. A few lengths are kept; each is found by its length.
class FadeShapes
{
public:
    // Allocates.
    void add (int numSamples)
    {
        const auto length = std::max (1, numSamples);

        if (find (length) != nullptr)
            return;

        std::vector<float> values ((size_t) length + 1, 0.0f);

        for (int j = 1; j <= length; ++j)
            values[(size_t) j] = shareAt (j, length);

        shapes.push_back ({ length, std::move (values) });
    }

    void clear() { shapes.clear(); }

    // The shares 1 .. length (index 0 unused), or nullptr for a length not kept.
    const float* find (int length) const noexcept
    {
        for (const auto& shape : shapes)
            if (shape.length == length)
                return shape.values.data();

        return nullptr;
    }

    static float shareAt (int position, int length) noexcept
    {
        return 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::pi * position / length);
    }

private:
    struct Shape
    {
        int length;
        std::vector<float> values;
    };

    std::vector<Shape> shapes;
};

// A raised-cosine ramp from 0 to 1 over a number of samples, after an
// optional stretch held at 0: the share of the new state, sample by sample.
// Its slope starts and ends at zero, so the change has no corner either.
// With shapes, a fade of a length they keep looks its shares up.
class SwitchFade
{
public:
    void start (int numSamples, int holdSamples = 0, const FadeShapes* shapes = nullptr) noexcept
    {
        hold = std::max (0, holdSamples);
        length = hold + std::max (1, numSamples);
        position = 0;
        shape = shapes != nullptr ? shapes->find (length - hold) : nullptr;
    }

    void finish() noexcept { position = length; }
    bool isActive() const noexcept { return position < length; }
    int getRemaining() const noexcept { return length - position; }

    float next() noexcept
    {
        if (position >= length)
            return 1.0f;

        if (++position <= hold)
            return 0.0f;

        if (shape != nullptr)
            return shape[position - hold];

        return FadeShapes::shareAt (position - hold, length - hold);
    }

private:
    int hold = 0, length = 0, position = 0;
    const float* shape = nullptr;
};

// A gain that glides to a new setting over a fixed time along a cubic with
// no corner: it leaves the old value and reaches the new one with zero slope,
// and a new setting arriving during a glide carries the glide's slope on.
// (A linear ramp's corners are heard on a pure tone when the gain moves far,
// 30 dB in 20 ms say.) At rest it is exactly the setting. Sample by sample,
// so where blocks end changes nothing.
class GainGlide
{
public:
    void prepare (double sampleRate, double seconds) noexcept
    {
        length = std::max (1, (int) std::lround (seconds * sampleRate));
        snap();
    }

    // The framework's decibel conversion: -100 dB and below are silence.
    void setGainDecibels (float decibels) noexcept { setGainLinear (juce::Decibels::decibelsToGain (decibels)); }

    void setGainLinear (float gain) noexcept
    {
        if (gain == to)
            return;

        if (isSmoothing())
        {
            const auto t = (float) position / (float) length;
            const auto value = from * (2.0f * t * t * t - 3.0f * t * t + 1.0f) + slope * (t * t * t - 2.0f * t * t + t)
                             + to * (-2.0f * t * t * t + 3.0f * t * t);
            slope = from * (6.0f * t * t - 6.0f * t) + slope * (3.0f * t * t - 4.0f * t + 1.0f) + to * (-6.0f * t * t + 6.0f * t);
            from = value;
        }
        else
        {
            from = to;
            slope = 0.0f;
        }

        to = gain;
        position = 0;
    }

    // At the setting now, with nothing to glide.
    void snap() noexcept
    {
        from = to;
        slope = 0.0f;
        position = length;
    }

    bool isSmoothing() const noexcept { return position < length; }
    float getGainLinear() const noexcept { return to; }

    float next() noexcept
    {
        if (position >= length)
            return to;

        const auto t = (float) ++position / (float) length;
        const auto t2 = t * t, t3 = t2 * t;
        return from * (2.0f * t3 - 3.0f * t2 + 1.0f) + slope * (t3 - 2.0f * t2 + t) + to * (-2.0f * t3 + 3.0f * t2);
    }

    // Multiplies every channel of a block, sample by sample while gliding.
    void process (juce::dsp::AudioBlock<float> block) noexcept
    {
        if (! isSmoothing())
        {
            // Times one changes no sample: not a pass worth making.
            if (to != 1.0f)
                block.multiplyBy (to);

            return;
        }

        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            const auto g = next();

            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                block.getChannelPointer (ch)[i] *= g;
        }
    }

private:
    // The cubic from `from` (with `slope`, per glide length) to `to`.
    float from = 1.0f, to = 1.0f, slope = 0.0f;
    int position = 1, length = 1;
};

// The settings of one block, read from the parameters once per block.
struct ChainSettings
{
    float crustDb = 0.0f;          // drive before the compressor
    float smash = 0.0f;
    float preLowCutHz = 20.0f, preHighCutHz = 20000.0f;
    float postLowCutHz = 20.0f, postHighCutHz = 20000.0f;
    float mix = 1.0f;              // 0 dry .. 1 wet
    float outputGainDb = -10.0f;   // before Voicing::outputGainOffsetDb
    bool attackOn = true, phaseInverted = false, typeB = false, typeC = false, typeD = false;
    int oversamplingIndex = 0;     // 0 off, 1 2x, 2 4x, 3 8x
};

// A cut-off gliding to a new setting on a logarithmic path over a fixed
// number of samples. Its value at any sample follows from where and when the
// glide began, so it does not depend on how the samples are cut into blocks.
class CutoffGlide
{
public:
    void snap (float hz) noexcept
    {
        startHz = targetHz = hz;
        length = 0;
    }

    // A new setting: the glide starts from where the old one is at `now`.
    void setTarget (float hz, std::int64_t now, int lengthInSamples) noexcept
    {
        if (hz == targetHz)
            return;

        startHz = valueAt (now);
        targetHz = hz;
        startSample = now;
        length = std::max (1, lengthInSamples);
    }

    float valueAt (std::int64_t sample) const noexcept
    {
        if (sample >= startSample + length)
            return targetHz;

        if (sample <= startSample)
            return startHz;

        const auto t = (double) (sample - startSample) / (double) length;
        return (float) ((double) startHz * std::pow ((double) targetHz / (double) startHz, t));
    }

    bool isGlidingAt (std::int64_t sample) const noexcept { return sample < startSample + length; }
    float getTarget() const noexcept { return targetHz; }

private:
    float startHz = 1000.0f, targetHz = 1000.0f;
    std::int64_t startSample = 0;
    int length = 0;
};

// A setting gliding linearly to a new value over a fixed number of samples,
// its value a function of the sample alone (as CutoffGlide).
class LinearGlide
{
public:
    void snap (float value) noexcept
    {
        start = target = value;
        length = 0;
    }

    void setTarget (float value, std::int64_t now, int lengthInSamples) noexcept
    {
        if (value == target)
            return;

        start = valueAt (now);
        target = value;
        startSample = now;
        length = std::max (1, lengthInSamples);
    }

    float valueAt (std::int64_t sample) const noexcept
    {
        if (sample >= startSample + length)
            return target;

        if (sample <= startSample)
            return start;

        return start + (target - start) * (float) ((double) (sample - startSample) / (double) length);
    }

    bool isGlidingAt (std::int64_t sample) const noexcept { return sample < startSample + length; }
    float getTarget() const noexcept { return target; }

private:
    float start = 0.0f, target = 0.0f;
    std::int64_t startSample = 0;
    int length = 0;
};

// The coefficients of a first-order filter (b0, b1, a1, normalised by a0)
// moving linearly from sample to sample between exact designs at points of
// a fixed grid while its cut-off glides; at rest, the exact design.
struct CoefficientRamp
{
    using Values = std::array<float, 3>;

    Values now {}, step {}, end {};
    std::int64_t segmentEnd = -1; // the sample where `now` becomes `end`; -1 at rest

    bool isRamping() const noexcept { return segmentEnd >= 0; }
};

// What the chain did in one call of process: the compressor's reduction,
// sample by sample (the heard compressor's, in dB, positive), for the
// renderer's figures, and at the last sample, for the needle.
struct ChainReadout
{
    float peakReductionDb = 0.0f;
    double reductionSumDb = 0.0; // summed per host sample (oversampled values / ratio)
    float lastReductionDb = 0.0f;
    int numSamples = 0;          // host samples
};

// The signal chain of one block: drive, oversampling, pre filters and
// character curves, the compressor with its side chain, post filters,
// phase, dry/wet mix and output gain. It owns every part of it; readers
// take its readout (getReadout) rather than reaching into the parts.
class SignalChain
{
public:
    SignalChain();

    using FilterPair = std::array<juce::dsp::IIR::Filter<float>, 2>;

    // The DSP the chain owns. The processor names them for its readers; the
    // chain alone runs them.
    Pellam::Compressor::Fet<float>& getCompressor() noexcept { return compressor; }
    FilterPair& getPreHighCutFilters() noexcept { return preHighCutFilters; }
    FilterPair& getPreLowCutFilters() noexcept { return preLowCutFilters; }
    FilterPair& getPostHighCutFilters() noexcept { return postHighCutFilters; }
    FilterPair& getPostLowCutFilters() noexcept { return postLowCutFilters; }
    SideChainLadder& getSideChainFilter() noexcept { return sideChainFilter; }

    static constexpr int maxOversamplingIndex = 3;

    // Builds every "os" choice's oversamplers and starts every stage at the
    // settings (no glide from silence). Allocates.
    void prepare (double sampleRate, int maxBlockSize, int numChannels, const ChainSettings& settings);

    // Makes one "os" choice current. Allocation-free.
    void switchOversampling (int index);

    // Processes a block of any length (cut into the prepared size) in place,
    // with the "os" choice made current by prepare or switchOversampling
    // (the settings' own choice is read by prepare only). The first call
    // after prepare or reset takes the settings at once: nobody heard a state
    // to fade or glide from.
    void process (juce::dsp::AudioBlock<float> block, const ChainSettings& settings) noexcept;

    // Back to silence: filters, oversamplers, compressor.
    void reset() noexcept;

    // The filters and the side chain back to silence, as a host's release asks.
    void releaseFilters() noexcept;

    int getOversamplingIndex() const noexcept { return oversamplingIndex; }

    // The last call of process.
    const ChainReadout& getReadout() const noexcept { return readout; }

    // The delay of the current "os" choice, measured when prepared: the lag of
    // the cross-correlation between the plain and the oversampled chain (its
    // filters at their defaults) on 1-6 kHz noise, and that lag rounded (what
    // the host is told).
    int getLatencySamples() const noexcept;
    double getExactLatencySamples() const noexcept;
    int getMaxLatencySamples() const noexcept;

    // Whether stereo chunks may take the staged path, four samples at a time
    // (on by default). Off, every chunk runs the general loop: for tests that
    // compare the two.
    void allowStagedPath (bool allowed) noexcept { stagedPathAllowed = allowed; }

    // How many chunks took each path since construction: for tests that
    // must know the path they compare was taken.
    struct PathCounts
    {
        std::uint64_t general = 0, steady = 0, moving = 0;
    };

    const PathCounts& getPathCounts() const noexcept { return pathCounts; }

    // Cut-offs are designed exactly at points this many host samples apart
    // while they glide, and the coefficients move linearly in between.
    static constexpr int cutoffDesignSpacing = 8;

private:
    struct OversamplerSet
    {
        std::unique_ptr<HalfBandOversampler> wet, dry;
    };

    void takeSettingsAtOnce (const ChainSettings& settings) noexcept;
    void applyBlockSettings (const ChainSettings& settings) noexcept;
    void snapFilters() noexcept;
    CoefficientRamp::Values designFor (size_t filter, float hz) noexcept;
    void advanceRamp (size_t filter, std::int64_t sample) noexcept;
    void writeCoefficients (size_t filter, const CoefficientRamp::Values& values) noexcept;
    void processChunk (juce::dsp::AudioBlock<float> block) noexcept;

    // The work of processChunk at the oversampled rate (see SignalChain.cpp);
    // mono passes the same channel as left and right.
    template <bool fusedMultiplyAdd, bool stereo>
    void runChunk (float* left, float* right, const float* dryLeft, const float* dryRight, size_t numSamples) noexcept;
    void runChunkPlain (float* left, float* right, const float* dryLeft, const float* dryRight, size_t numSamples) noexcept;
    void runMonoChunkPlain (float* samples, const float* dry, size_t numSamples) noexcept;
    void runChunkFused (float* left, float* right, const float* dryLeft, const float* dryRight, size_t numSamples) noexcept;
    // Stereo, on the fused path: the same samples as runChunk, with the work
    // that does not depend on the sample before four samples at a time.
    // Steady when nothing moves (the usual case); moving while anything
    // fades or glides, or the compressor's own gains have not settled.
    enum class StagedKind { none, steady, moving };
    StagedKind stagedKind() noexcept;
    template <bool moving>
    void runStagedChunk (float* left, float* right, const float* dryLeft, const float* dryRight, size_t numSamples) noexcept;
    void runMonoChunkFused (float* samples, const float* dry, size_t numSamples) noexcept;
    void startSwitchFades (const ChainSettings& settings) noexcept;
    void finishSwitchFades() noexcept;
    void setCompressor (Pellam::Compressor::Fet<float>& fet, float smash, bool attackOn) noexcept;
    float smashAtGrid (std::int64_t sample) const noexcept;
    double oversampledRate() const noexcept;

    // Oversampled samples between the points of the design grid.
    std::int64_t designSpacing() const noexcept
    {
        return (std::int64_t) cutoffDesignSpacing * (std::int64_t) wetOversampler->getOversamplingFactor();
    }

    Pellam::Compressor::Fet<float> compressor;
    FilterPair preHighCutFilters, preLowCutFilters, postHighCutFilters, postLowCutFilters;
    SideChainLadder sideChainFilter { Voicing::sideChainCutoffHz, Voicing::sideChainResonance };

    // One set of oversamplers per "os" choice, all built by prepare so a
    // change of choice during playback only switches sets. The side chain is
    // the wet path's own up-sampled first channel, so it needs none of its own.
    std::array<OversamplerSet, 4> oversamplerSets;
    HalfBandOversampler* wetOversampler = nullptr;
    HalfBandOversampler* dryOversampler = nullptr;

    // The "os" choice the active oversamplers belong to; -1 until prepared.
    int oversamplingIndex = -1;

    GainGlide driveGain, dryGain, wetGain, outputGainStage;

    // Each "os" choice's delay as measured by prepare (see getLatencySamples).
    std::array<double, 4> measuredDelays {};

    // The switches as the chain runs them now, and what a running fade comes
    // from. A change that arrives during a fade waits for its end.
    struct Curves
    {
        bool b = false, c = false, d = false;
        bool operator!= (const Curves& o) const noexcept { return b != o.b || c != o.c || d != o.d; }
        bool any() const noexcept { return b || c || d; }
    };

    bool phaseInverted = false, attackOn = true;
    Curves curves, curvesBefore;
    SwitchFade phaseFade, curveFade, attackFade;

    // Their shapes at every "os" choice's rate.
    FadeShapes fadeShapes;

    // No block since prepare or reset: the next takes its settings at once.
    bool startsFresh = true;

    // Runs the setting "AttacK power" had before, beside the compressor,
    // while the two are crossfaded.
    Pellam::Compressor::Fet<float> fadeCompressor;

    // The four cut-offs (pre HiCut, pre LoCut, post HighCut, post LoCut), their
    // coefficients, and the oversampled samples since prepare or the last
    // "os" change, which places the design grid.
    std::array<CutoffGlide, 4> glides;
    LinearGlide smashGlide;
    std::array<CoefficientRamp, 4> ramps;
    std::int64_t sampleClock = 0;
    juce::dsp::IIR::Coefficients<float> normaliser;

    double hostSampleRate = 44100.0;
    int chunkSize = 0;
    int numChannels = 0;

    // With "os" off: the chunk's input, for the dry share of the mix.
    juce::AudioBuffer<float> dryScratch;

    ChainReadout readout;
    bool stagedPathAllowed = true;
    PathCounts pathCounts;
};
