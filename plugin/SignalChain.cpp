#include "SignalChain.h"

#include "CharacterCurves.h"

#include <algorithm>

namespace
{
// Longest stretch handed to the chain at once: keeps the oversamplers' and
// the side chain's buffers small.
constexpr int maxChunkSamples = 1024;

// How much input a resting state keeps for its catch-up, in seconds at the
// host rate (the side chain's in oversampled samples, as many as host ones
// at that rate): more than twenty time constants of the slowest filter fed,
// the side chain's 40 Hz high-pass.
constexpr double restingHistorySeconds = 0.1;

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int numChannels, int index, int maxBlock)
{
    auto os = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) numChannels, (size_t) index,
                                                                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                true, false);
    os->initProcessing ((size_t) maxBlock);
    return os;
}

// A first-order filter run from local copies of its coefficients and state
// for a stretch of samples, with the same arithmetic as
// juce::dsp::IIR::Filter::processSample: output = b0 x + s, s = b1 x - a1 output.
// Keeping the state in a register lets the filters of the chain overlap
// instead of waiting on memory and calls, sample after sample.
struct FirstOrderRun
{
    explicit FirstOrderRun (juce::dsp::IIR::Filter<float>& f) noexcept
        : filter (f)
    {
        const auto* c = f.coefficients->getRawCoefficients();
        b0 = c[0];
        b1 = c[1];
        a1 = c[2];
        // The output for a zero input is the state itself (0 x b0 + s).
        state = f.processSample (0.0f);
    }

    ~FirstOrderRun()
    {
        filter.reset (state); // writes the state back (first order: one value)
    }

    float process (float x) noexcept
    {
        const auto y = (b0 * x) + state;
        state = (b1 * x) - (a1 * y);
        return y;
    }

    juce::dsp::IIR::Filter<float>& filter;
    float b0, b1, a1, state;

    JUCE_DECLARE_NON_COPYABLE (FirstOrderRun)
};

// The next value of a gain stage's ramp (the stage multiplies by it: 1 x g is g).
[[gnu::always_inline]] inline float nextGain (juce::dsp::Gain<float>& gain) noexcept
{
    return gain.processSample (1.0f);
}
} // namespace

//==============================================================================
void RestingInput::prepare (int numChannelsToKeep, int capacity)
{
    history.setSize (numChannelsToKeep, std::max (1, capacity));
    history.clear();
    writePos = 0;
    skipped = 0;
}

void RestingInput::store (const float* const* channels, int numSamples) noexcept
{
    const auto capacity = history.getNumSamples();
    skipped += numSamples;

    // Only the last `capacity` samples can matter.
    const auto keep = std::min (numSamples, capacity);
    const auto first = numSamples - keep;
    int done = 0;

    while (done < keep)
    {
        const auto n = std::min (keep - done, capacity - writePos);

        for (int ch = 0; ch < history.getNumChannels(); ++ch)
            history.copyFrom (ch, writePos, channels[ch] + first + done, n);

        done += n;
        writePos = (writePos + n) % capacity;
    }
}

template <typename Feed>
void RestingInput::catchUp (int maxPiece, Feed&& feed) noexcept
{
    const auto capacity = history.getNumSamples();
    auto remaining = (int) std::min<std::int64_t> (skipped, capacity);
    auto readPos = (writePos - remaining + capacity) % capacity;
    std::array<const float*, 2> pointers {};

    while (remaining > 0)
    {
        const auto n = std::min ({ remaining, capacity - readPos, maxPiece });

        for (int ch = 0; ch < std::min (2, history.getNumChannels()); ++ch)
            pointers[(size_t) ch] = history.getReadPointer (ch, readPos);

        feed (pointers.data(), n);
        remaining -= n;
        readPos = (readPos + n) % capacity;
    }

    skipped = 0;
}

//==============================================================================
SignalChain::SignalChain (Pellam::Compressor::Fet<float>& fet,
                          std::array<juce::dsp::IIR::Filter<float>, 2>& preHigh,
                          std::array<juce::dsp::IIR::Filter<float>, 2>& preLow,
                          std::array<juce::dsp::IIR::Filter<float>, 2>& postHigh,
                          std::array<juce::dsp::IIR::Filter<float>, 2>& postLow,
                          SideChainLadder& ladder)
    : compressor (fet),
      preHighCutFilters (preHigh),
      preLowCutFilters (preLow),
      postHighCutFilters (postHigh),
      postLowCutFilters (postLow),
      sideChainFilter (ladder)
{
}

void SignalChain::prepare (double sampleRate, int maxBlockSize, int channels, const ChainSettings& settings)
{
    hostSampleRate = sampleRate;
    numChannels = std::max (1, channels);
    chunkSize = std::min (std::max (1, maxBlockSize), maxChunkSamples);

    for (int index = 0; index <= maxOversamplingIndex; ++index)
    {
        auto& set = oversamplerSets[(size_t) index];
        set.wet = makeOversampler (numChannels, index, chunkSize);
        set.dry = makeOversampler (numChannels, index, chunkSize);
    }

    sideChainScratch.setSize (1, chunkSize * (1 << maxOversamplingIndex));

    const auto historyLength = (int) std::ceil (sampleRate * restingHistorySeconds);
    restingDry.prepare (numChannels, historyLength);
    restingSideChain.prepare (1, historyLength);

    for (auto* filters : { &preHighCutFilters, &preLowCutFilters, &postHighCutFilters, &postLowCutFilters })
        for (auto& f : *filters)
            f.reset();

    designedRate = 0.0;

    // Playback starts from a clean compressor, so a bounce sounds the same
    // whatever played before it.
    using Fet = Pellam::Compressor::Fet<float>;
    compressor.reset();
    compressor.setAttack (Fet::Attack800us);
    compressor.setRatio (Fet::RatioAll);
    compressor.setRelease (Fet::Release50ms);
    compressor.setInput (0.0f);

    // Settings first: prepare snaps the filter's smoothed cut-off and
    // resonance to them instead of gliding from the framework's defaults.
    // They never change afterwards, so the smoothers stay still.
    sideChainFilter.setMode (juce::dsp::LadderFilter<float>::Mode::HPF24);
    sideChainFilter.setCutoffFrequencyHz (Voicing::sideChainCutoffHz);
    sideChainFilter.setResonance (Voicing::sideChainResonance);
    sideChainFilter.prepare ({ sampleRate, (juce::uint32) chunkSize, (juce::uint32) numChannels });

    for (auto* gain : { &driveGain, &outputGainStage, &dryGain, &wetGain })
        gain->setRampDurationSeconds (Voicing::gainRampSeconds);

    oversamplingIndex = -1;
    switchOversampling (juce::jlimit (0, maxOversamplingIndex, settings.oversamplingIndex));

    // Start the gain stages at their settings rather than gliding up from
    // silence, which would fade in the first 20 ms of every bounce.
    driveGain.setGainDecibels (settings.crustDb);
    dryGain.setGainLinear (1.0f - settings.mix);
    wetGain.setGainLinear (settings.mix);
    outputGainStage.setGainDecibels (settings.outputGainDb + Voicing::outputGainOffsetDb);

    for (auto* gain : { &driveGain, &outputGainStage, &dryGain, &wetGain })
        gain->reset();
}

// Makes the oversamplers of one "os" choice current, and brings everything
// whose timing depends on the oversampled rate along: compressor and gain
// ramps (the caller reports the new latency).
void SignalChain::switchOversampling (int index)
{
    auto& set = oversamplerSets[(size_t) index];
    set.wet->reset();
    set.dry->reset();
    wetOversampler = set.wet.get();
    dryOversampler = set.dry.get();
    oversamplingIndex = index;

    // The new dry oversampler starts from silence: nothing to catch up.
    restingDry.clear();

    const auto ratio = (double) wetOversampler->getOversamplingFactor();
    const auto fsOS = (float) hostSampleRate * (float) ratio;
    compressor.init (fsOS);

    const auto channels = (juce::uint32) numChannels;
    const auto chunk = (juce::uint32) chunkSize;
    driveGain.prepare ({ hostSampleRate, chunk, channels });

    for (auto* gain : { &outputGainStage, &dryGain, &wetGain })
        gain->prepare ({ (double) fsOS, chunk * (juce::uint32) ratio, channels });
}

int SignalChain::getLatencySamples() const noexcept
{
    return wetOversampler != nullptr ? (int) wetOversampler->getLatencyInSamples() : 0;
}

double SignalChain::getExactLatencySamples() const noexcept
{
    return wetOversampler != nullptr ? (double) wetOversampler->getLatencyInSamples() : 0.0;
}

int SignalChain::getMaxLatencySamples() const noexcept
{
    int maxLatency = 0;

    for (auto& set : oversamplerSets)
        if (set.wet != nullptr)
            maxLatency = std::max (maxLatency, (int) set.wet->getLatencyInSamples());

    return maxLatency;
}

void SignalChain::reset() noexcept
{
    for (auto* filters : { &preHighCutFilters, &preLowCutFilters, &postHighCutFilters, &postLowCutFilters })
        for (auto& f : *filters)
            f.reset();

    sideChainFilter.reset();

    for (auto& set : oversamplerSets)
        if (set.wet != nullptr)
        {
            set.wet->reset();
            set.dry->reset();
        }

    restingDry.clear();
    restingSideChain.clear();
    compressor.reset();
}

// Writes the coefficients of the four first-order designs into the filters'
// own storage (no allocation), when a cut-off or the rate has changed.
// Cut-offs stay just below half the oversampled rate, where the bilinear
// design would turn unstable.
void SignalChain::updateFilters (const ChainSettings& settings) noexcept
{
    const auto ratio = (double) wetOversampler->getOversamplingFactor();
    const auto fsR = hostSampleRate * ratio;
    const std::array<float, 4> cutoffs { settings.preHighCutHz, settings.preLowCutHz,
                                         settings.postHighCutHz, settings.postLowCutHz };

    if (fsR == designedRate && cutoffs == designedCutoffs)
        return;

    designedRate = fsR;
    designedCutoffs = cutoffs;

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto limit = (float) fsR * 0.49f;
    const auto clamp = [limit] (float hz) { return std::min (hz, limit); };

    const auto preHigh = Design::makeFirstOrderLowPass (fsR, clamp (settings.preHighCutHz));
    const auto preLow = Design::makeFirstOrderHighPass (fsR, clamp (settings.preLowCutHz));
    const auto postHigh = Design::makeFirstOrderLowPass (fsR, clamp (settings.postHighCutHz));
    const auto postLow = Design::makeFirstOrderHighPass (fsR, clamp (settings.postLowCutHz));

    for (size_t ch = 0; ch < 2; ++ch)
    {
        *preHighCutFilters[ch].coefficients = preHigh;
        *preLowCutFilters[ch].coefficients = preLow;
        *postHighCutFilters[ch].coefficients = postHigh;
        *postLowCutFilters[ch].coefficients = postLow;
    }
}

void SignalChain::applyBlockSettings (const ChainSettings& settings) noexcept
{
    driveGain.setGainDecibels (settings.crustDb);
    compressor.setInput (settings.smash - Voicing::smashInputOffsetDb);
    dryGain.setGainLinear (1.0f - settings.mix);
    wetGain.setGainLinear (settings.mix);
    updateFilters (settings);
    outputGainStage.setGainDecibels (settings.outputGainDb + Voicing::outputGainOffsetDb);

    // The compressor's settings are the same for every sample of a block, so
    // they are made once here rather than before each sample.
    using Fet = Pellam::Compressor::Fet<float>;
    compressor.setAttack (settings.attackOn ? Fet::AttackInstant : Fet::Attack20us);
    compressor.setSideChain (settings.attackOn);
    compressor.setOutput (settings.attackOn ? settings.smash / Voicing::smashOutputDivisorAttackOn
                                            : settings.smash / Voicing::smashOutputDivisorAttackOff);
}

void SignalChain::process (juce::dsp::AudioBlock<float> whole, const ChainSettings& settings) noexcept
{
    if (wetOversampler == nullptr)
        return;

    const auto index = juce::jlimit (0, maxOversamplingIndex, settings.oversamplingIndex);

    if (index != oversamplingIndex)
        switchOversampling (index);

    applyBlockSettings (settings);

    // Hosts may send more than they announced; never hand the oversamplers
    // more than they were prepared for.
    const auto chunk = (size_t) chunkSize;

    for (size_t start = 0; start < whole.getNumSamples(); start += chunk)
        processChunk (whole.getSubBlock (start, std::min (chunk, whole.getNumSamples() - start)), settings);
}

// Feeds the dry oversampler what it skipped while resting (its output then
// had no share in the mix), so its state is the one it would have had.
void SignalChain::catchUpDry() noexcept
{
    if (! restingDry.keptAll())
        dryOversampler->reset();

    restingDry.catchUp (chunkSize, [this] (const float* const* channels, int n)
    {
        dryOversampler->processSamplesUp (juce::dsp::AudioBlock<const float> (channels, (size_t) numChannels, (size_t) n));
    });
}

// The same for the side-chain filter, which rests while "AttacK power" is off.
void SignalChain::catchUpSideChain() noexcept
{
    if (! restingSideChain.keptAll())
        sideChainFilter.reset();

    sideChainFilter.updateSmoothers();
    restingSideChain.catchUp (1 << 30, [this] (const float* const* channels, int n)
    {
        for (int i = 0; i < n; ++i)
            sideChainFilter.processSample (channels[0][i], 0);
    });
}

void SignalChain::processChunk (juce::dsp::AudioBlock<float> block, const ChainSettings& settings) noexcept
{
    // The dry share is zero and stays so for this chunk: dry x 0 adds
    // nothing, so the dry oversampler rests and keeps its input for later.
    const bool dryRests = ! dryGain.isSmoothing() && dryGain.getGainLinear() == 0.0f;
    juce::dsp::AudioBlock<float> dry;

    if (dryRests)
    {
        std::array<const float*, 2> input {};

        for (size_t ch = 0; ch < std::min<size_t> (2, block.getNumChannels()); ++ch)
            input[ch] = block.getChannelPointer (ch);

        restingDry.store (input.data(), (int) block.getNumSamples());
    }
    else
    {
        if (restingDry.isBehind())
            catchUpDry();

        dry = dryOversampler->processSamplesUp (block);
    }

    driveGain.process (juce::dsp::ProcessContextReplacing<float> (block));
    auto wet = wetOversampler->processSamplesUp (block);

    const auto numSamples = wet.getNumSamples();
    const auto phase = settings.phaseInverted ? -1.0f : 1.0f;
    const bool anyCurve = settings.typeB || settings.typeC || settings.typeD;
    const bool attackOn = settings.attackOn;

    const auto curves = [&settings] (float x)
    {
        return CharacterCurves::apply (x, settings.typeB, settings.typeC, settings.typeD);
    };

    // The chain runs in three loops over the chunk: the side chain, filters
    // and curves before the compressor, the compressor, the filters and gains
    // after it. One loop for everything would make each sample wait for the
    // compressor's long path of the one before; in its own loop that path
    // overlaps from sample to sample. The side chain's ladder filter, whose
    // feedback path is long too, runs beside the short filters so that their
    // work overlaps.

    // The side chain is the first channel up-sampled: the side-chain
    // oversampler would be built, reset and fed exactly like the wet one, and
    // JUCE runs each channel on its own, so wet channel 0 holds the very same
    // samples before the chain changes them. While "AttacK power" is off the
    // compressor does not read it, and the filter rests.
    jassert ((int) numSamples <= sideChainScratch.getNumSamples());
    auto* side = sideChainScratch.getWritePointer (0);

    if (attackOn)
    {
        if (restingSideChain.isBehind())
            catchUpSideChain();

        sideChainFilter.updateSmoothers();
    }
    else
    {
        const float* first = wet.getChannelPointer (0);
        restingSideChain.store (&first, (int) numSamples);
    }

    const auto sideScale = settings.smash * Voicing::smashSideChainScale;
    const float* sideChain = attackOn ? side : nullptr;

    const auto postGains = [this, &dry, dryRests, numSamples] (float* const* channels, size_t count)
    {
        // wet x wet gain + dry x dry gain, then the output gain, as the three
        // stages would compute it pass after pass.
        if (! wetGain.isSmoothing() && ! outputGainStage.isSmoothing() && (dryRests || ! dryGain.isSmoothing()))
        {
            const auto w = wetGain.getGainLinear();
            const auto o = outputGainStage.getGainLinear();

            for (size_t ch = 0; ch < count; ++ch)
            {
                auto* x = channels[ch];

                if (dryRests)
                {
                    for (size_t i = 0; i < numSamples; ++i)
                        x[i] = (x[i] * w) * o;
                }
                else
                {
                    const auto d = dryGain.getGainLinear();
                    const auto* y = dry.getChannelPointer (ch);

                    for (size_t i = 0; i < numSamples; ++i)
                        x[i] = ((x[i] * w) + (y[i] * d)) * o;
                }
            }

            return;
        }

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto d = dryRests ? 0.0f : nextGain (dryGain);
            const auto w = nextGain (wetGain);
            const auto o = nextGain (outputGainStage);

            for (size_t ch = 0; ch < count; ++ch)
            {
                auto& x = channels[ch][i];
                x = dryRests ? (x * w) * o : ((x * w) + (dry.getChannelPointer (ch)[i] * d)) * o;
            }
        }
    };

    if (wet.getNumChannels() >= 2)
    {
        auto* left = wet.getChannelPointer (0);
        auto* right = wet.getChannelPointer (1);

        {
            FirstOrderRun preHighL (preHighCutFilters[0]), preHighR (preHighCutFilters[1]);
            FirstOrderRun preLowL (preLowCutFilters[0]), preLowR (preLowCutFilters[1]);

            for (size_t i = 0; i < numSamples; ++i)
            {
                if (attackOn)
                    side[i] = sideChainFilter.processSample (left[i], 0) * sideScale;

                float l = preLowL.process (preHighL.process (left[i]));
                float r = preLowR.process (preHighR.process (right[i]));

                if (anyCurve)
                    CharacterCurves::applyPair (l, r, settings.typeB, settings.typeC, settings.typeD);

                left[i] = l;
                right[i] = r;
            }
        }

        compressor.processStereoBlock (left, right, sideChain, numSamples);

        {
            FirstOrderRun postHighL (postHighCutFilters[0]), postHighR (postHighCutFilters[1]);
            FirstOrderRun postLowL (postLowCutFilters[0]), postLowR (postLowCutFilters[1]);

            for (size_t i = 0; i < numSamples; ++i)
            {
                left[i] = postLowL.process (postHighL.process (left[i])) * phase;
                right[i] = postLowR.process (postHighR.process (right[i])) * phase;
            }
        }

        float* channels[] = { left, right };
        postGains (channels, 2);
    }
    else if (wet.getNumChannels() == 1)
    {
        auto* mono = wet.getChannelPointer (0);

        {
            FirstOrderRun preHigh (preHighCutFilters[0]), preLow (preLowCutFilters[0]);

            for (size_t i = 0; i < numSamples; ++i)
            {
                if (attackOn)
                    side[i] = sideChainFilter.processSample (mono[i], 0) * sideScale;

                const float x = preLow.process (preHigh.process (mono[i]));
                mono[i] = anyCurve ? curves (x) : x;
            }
        }

        compressor.processMonoBlock (mono, sideChain, numSamples);

        {
            FirstOrderRun postHigh (postHighCutFilters[0]), postLow (postLowCutFilters[0]);

            for (size_t i = 0; i < numSamples; ++i)
                mono[i] = postLow.process (postHigh.process (mono[i])) * phase;
        }

        float* channels[] = { mono };
        postGains (channels, 1);
    }

    wetOversampler->processSamplesDown (block);
}
