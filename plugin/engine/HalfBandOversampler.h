#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

// The framework's polyphase IIR oversampler (juce::dsp::Oversampling with
// filterHalfBandPolyphaseIIR at maximum quality, no integer-latency delay),
// computing the very same samples: the same half-band designs per stage, the
// same first-order all-pass cascades with the same operations in the same
// order, the states snapped to zero once per call as the framework does.
//
// What differs is how the work is laid out. The framework runs each channel
// through each stage on its own, block after block. Here the two channels of
// a pair and the two branches of each half-band filter (the direct and the
// delayed all-pass cascade) share the four lanes of one vector register, and
// every stage of a call runs sample by sample in one loop, so that the
// stages' short recursions overlap instead of waiting on each other.
//
// Allocates in the constructor and initProcessing only.
class HalfBandOversampler
{
public:
    // factorIndex: 0 (no oversampling: the samples are copied) to 4 (16x).
    HalfBandOversampler (size_t numChannels, size_t factorIndex);
    ~HalfBandOversampler();

    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);
    void reset() noexcept;

    size_t getOversamplingFactor() const noexcept { return (size_t) 1 << numStages; }

    // The framework's figure: each stage's group delay at DC, summed at the
    // host rate (not rounded).
    float getLatencyInSamples() const noexcept { return latency; }

    // Up-samples into an internal buffer and returns it; the caller may
    // change it in place before processSamplesDown reads it back.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept;
    void processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept;

    // At most this many all-pass sections per branch of one half-band filter
    // (the framework's first stage needs 4 at maximum quality).
    static constexpr int maxSectionsPerBranch = 8;
    static constexpr int maxStages = 4;

    struct Kernel;

private:
    size_t numChannels;
    int numStages;
    float latency = 0.0f;
    std::unique_ptr<Kernel> kernel;

    juce::AudioBuffer<float> buffer;

    JUCE_DECLARE_NON_COPYABLE (HalfBandOversampler)
};
