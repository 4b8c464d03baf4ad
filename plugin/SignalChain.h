#pragma once

#include <JuceHeader.h>
#include <Pellam.h>

#include <array>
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

    // Processes a block of any length (cut into the prepared size) in place.
    void process (juce::dsp::AudioBlock<float> block, const ChainSettings& settings) noexcept;

    // Back to silence: filters, oversamplers, compressor.
    void reset() noexcept;

    int getOversamplingIndex() const noexcept { return oversamplingIndex; }
    int getLatencySamples() const noexcept;
    double getExactLatencySamples() const noexcept;
    int getMaxLatencySamples() const noexcept;

private:
    struct OversamplerSet
    {
        std::unique_ptr<juce::dsp::Oversampling<float>> wet, dry;
    };

    void applyBlockSettings (const ChainSettings& settings) noexcept;
    void updateFilters (const ChainSettings& settings) noexcept;
    void processChunk (juce::dsp::AudioBlock<float> block, const ChainSettings& settings) noexcept;
    void catchUpDry() noexcept;
    void catchUpSideChain() noexcept;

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
