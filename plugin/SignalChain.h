#pragma once

#include <JuceHeader.h>
#include <Pellam.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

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

// The side chain's 24 dB/octave ladder high-pass, set for the host rate
// (it runs at the oversampled rate, so its corner rises with the ratio).
inline constexpr float sideChainCutoffHz = 40.0f;
inline constexpr float sideChainResonance = 0.1f;

// Every gain stage glides to a new setting over this time.
inline constexpr double gainRampSeconds = 0.02;
} // namespace Voicing

// How long each switch takes to move between its two states. Long enough
// that the change has no edge to hear, short enough to feel immediate; in
// seconds, so the same at every rate and "os" choice.
namespace SwitchFades
{
// "Main Power" and the host's bypass: the processed signal and the delayed
// input are crossfaded. They can differ a lot in level, so the longest fade.
inline constexpr double powerSeconds = 0.02;

// A chain that comes back starts from cleared states and runs unheard this
// long before the crossfade: its compressor's first attack and its filters'
// start are then over.
inline constexpr double powerWarmUpSeconds = 0.005;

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

// The output fades in after every prepareToPlay: a host that prepares again
// while playing (as one does on a latency change) then hears no edge.
inline constexpr double startSeconds = 0.005;

// The filter cut-offs glide to a new setting over this time.
inline constexpr double cutoffGlideSeconds = 0.02;
} // namespace SwitchFades

// A raised-cosine ramp from 0 to 1 over a number of samples, after an
// optional stretch held at 0: the share of the new state, sample by sample.
// Its slope starts and ends at zero, so the change has no corner either.
class SwitchFade
{
public:
    void start (int numSamples, int holdSamples = 0) noexcept
    {
        hold = std::max (0, holdSamples);
        length = hold + std::max (1, numSamples);
        position = 0;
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

        return 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::pi * (position - hold) / (length - hold));
    }

private:
    int hold = 0, length = 0, position = 0;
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

// The framework's ladder filter, driven one sample at a time without the
// one-sample block, smoother step and channel loop a call to process() costs.
class SideChainLadder : public juce::dsp::LadderFilter<float>
{
public:
    using LadderFilter::processSample;
    using LadderFilter::updateSmoothers;
};

// A stretch of recent input kept for a state that rests while it has no
// effect on the output, so that it can catch up before it has one again:
// exactly, when no more than the kept length was skipped; otherwise from a
// reset over the kept length, after which the filters it feeds have long
// forgotten their start.
class RestingInput
{
public:
    void prepare (int numChannels, int capacity);
    void clear() noexcept { skipped = 0; }
    bool isBehind() const noexcept { return skipped > 0; }

    // Keeps a stretch the state skips.
    void store (const float* const* channels, int numSamples) noexcept;

    // Hands the kept part of the skipped stretch, oldest first, to feed
    // (const float* const* channels, int numSamples) in pieces of at most
    // maxPiece samples. When more was skipped than kept (keptAll() false)
    // the caller resets the state first.
    template <typename Feed>
    void catchUp (int maxPiece, Feed&& feed) noexcept;

    bool keptAll() const noexcept { return skipped <= (std::int64_t) history.getNumSamples(); }

private:
    juce::AudioBuffer<float> history;
    int writePos = 0;
    std::int64_t skipped = 0;
};

// The signal chain of one block: drive, oversampling, pre filters and
// character curves, the compressor with its side chain, post filters,
// phase, dry/wet mix and output gain. The compressor and the filters belong
// to the processor (the editor, the renderer and the tests reach them
// there); the chain drives them by reference and owns the rest.
class SignalChain
{
public:
    SignalChain (Pellam::Compressor::Fet<float>& compressor,
                 std::array<juce::dsp::IIR::Filter<float>, 2>& preHighCutFilters,
                 std::array<juce::dsp::IIR::Filter<float>, 2>& preLowCutFilters,
                 std::array<juce::dsp::IIR::Filter<float>, 2>& postHighCutFilters,
                 std::array<juce::dsp::IIR::Filter<float>, 2>& postLowCutFilters,
                 SideChainLadder& sideChainFilter);

    static constexpr int maxOversamplingIndex = 3;

    // Builds every "os" choice's oversamplers and starts every stage at the
    // settings (no glide from silence). Allocates.
    void prepare (double sampleRate, int maxBlockSize, int numChannels, const ChainSettings& settings);

    // Makes one "os" choice current. Allocation-free.
    void switchOversampling (int index);

    // Processes a block of any length (cut into the prepared size) in place,
    // with the "os" choice made current by prepare or switchOversampling
    // (the settings' own choice is read by prepare only).
    void process (juce::dsp::AudioBlock<float> block, const ChainSettings& settings) noexcept;

    // Back to silence: filters, oversamplers, compressor.
    void reset() noexcept;

    int getOversamplingIndex() const noexcept { return oversamplingIndex; }

    // The delay of the current "os" choice, measured when prepared: the lag of
    // the cross-correlation between the plain and the oversampled chain (its
    // filters at their defaults) on 1-6 kHz noise, and that lag rounded (what
    // the host is told).
    int getLatencySamples() const noexcept;
    double getExactLatencySamples() const noexcept;
    int getMaxLatencySamples() const noexcept;

private:
    struct OversamplerSet
    {
        std::unique_ptr<juce::dsp::Oversampling<float>> wet, dry;
    };

    void applyBlockSettings (const ChainSettings& settings) noexcept;
    void updateFilters() noexcept;
    void processChunk (juce::dsp::AudioBlock<float> block, const ChainSettings& settings) noexcept;
    void catchUpDry() noexcept;
    void catchUpSideChain() noexcept;
    void startSwitchFades (const ChainSettings& settings) noexcept;
    void finishSwitchFades() noexcept;
    void setCompressor (Pellam::Compressor::Fet<float>& fet, const ChainSettings& settings, bool attackOn) noexcept;

    Pellam::Compressor::Fet<float>& compressor;
    std::array<juce::dsp::IIR::Filter<float>, 2>& preHighCutFilters;
    std::array<juce::dsp::IIR::Filter<float>, 2>& preLowCutFilters;
    std::array<juce::dsp::IIR::Filter<float>, 2>& postHighCutFilters;
    std::array<juce::dsp::IIR::Filter<float>, 2>& postLowCutFilters;
    SideChainLadder& sideChainFilter;

    // One set of oversamplers per "os" choice, all built by prepare so a
    // change of choice during playback only switches sets. The side chain is
    // the wet path's own up-sampled first channel, so it needs none of its own.
    std::array<OversamplerSet, 4> oversamplerSets;
    juce::dsp::Oversampling<float>* wetOversampler = nullptr;
    juce::dsp::Oversampling<float>* dryOversampler = nullptr;

    // The "os" choice the active oversamplers belong to; -1 until prepared.
    int oversamplingIndex = -1;

    juce::dsp::Gain<float> driveGain, dryGain, wetGain, outputGainStage;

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

    // Runs the setting "AttacK power" had before, beside the compressor,
    // while the two are crossfaded; its input waits in fadeScratch.
    Pellam::Compressor::Fet<float> fadeCompressor;
    juce::AudioBuffer<float> fadeScratch;

    // The cut-offs as the filters have them now, gliding to the settings.
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>, 4> cutoffs;

    double hostSampleRate = 44100.0;
    int chunkSize = 0;
    int numChannels = 0;

    // The side-chain signal of one oversampled chunk.
    juce::AudioBuffer<float> sideChainScratch;

    // The filter designs now in the filters, and what they were made for.
    std::array<float, 4> designedCutoffs {};
    double designedRate = 0.0;

    // While the dry share is zero the dry oversampler rests, and while
    // "AttacK power" is off the side-chain filter does: their inputs wait here.
    RestingInput restingDry, restingSideChain;
};
