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

// Cut-offs move in steps of this many host samples while they glide: short
// enough that a step has nothing to hear, long enough that the designs cost
// little.
constexpr int cutoffGlideStep = 32;

// The first-order designs of the pre and post filters at a rate, for the
// cut-offs in the order pre HiCut, pre LoCut, post HighCut, post LoCut.
// Cut-offs stay just below half the rate, where the bilinear design would
// turn unstable.
using FilterDesign = std::array<float, 4>;

std::array<FilterDesign, 4> designFilters (double rate, const std::array<float, 4>& cutoffs)
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto limit = (float) rate * 0.49f;
    const auto clamp = [limit] (float hz) { return std::min (hz, limit); };

    return { Design::makeFirstOrderLowPass (rate, clamp (cutoffs[0])),
             Design::makeFirstOrderHighPass (rate, clamp (cutoffs[1])),
             Design::makeFirstOrderLowPass (rate, clamp (cutoffs[2])),
             Design::makeFirstOrderHighPass (rate, clamp (cutoffs[3])) };
}

std::array<float, 4> cutoffsOf (const ChainSettings& s)
{
    return { s.preHighCutHz, s.preLowCutHz, s.postHighCutHz, s.postLowCutHz };
}

// The four filters of one channel with their designs at one rate.
struct FilterSet
{
    FilterSet (double rate, const std::array<float, 4>& cutoffs)
    {
        const auto designs = designFilters (rate, cutoffs);

        for (size_t i = 0; i < filters.size(); ++i)
            filters[i].coefficients = new juce::dsp::IIR::Coefficients<float> (designs[i]);
    }

    float process (float x) noexcept
    {
        for (auto& f : filters)
            x = f.processSample (x);

        return x;
    }

    std::array<juce::dsp::IIR::Filter<float>, 4> filters;
};

// How much later the chain sounds with `os` than without it: the lag of the
// cross-correlation between the two for noise from 1 to 6 kHz, with the
// filters at their default cut-offs, designed for each path's rate as the
// chain designs them. The polyphase filters are not linear-phase, so no
// single delay fits every frequency; this one keeps a parallel copy of the
// track aligned in the band where timing and comb filtering are heard most.
double measureDelay (juce::dsp::Oversampling<float>& os, double sampleRate, int numChannels, int blockSize)
{
    constexpr int length = 1 << 14, settle = 2048, maxLag = 48;

    // Below 15 kHz the band moves down with the rate.
    const auto high = std::min (6000.0, sampleRate * 0.4);
    const auto low = std::min (1000.0, high / 6.0);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    juce::dsp::IIR::Filter<float> band[] = { { Coefficients::makeHighPass (sampleRate, low) },
                                             { Coefficients::makeHighPass (sampleRate, low) },
                                             { Coefficients::makeLowPass (sampleRate, high) },
                                             { Coefficients::makeLowPass (sampleRate, high) } };
    juce::Random random (0x5eed);
    std::vector<float> input ((size_t) length), output ((size_t) length);

    for (auto& x : input)
    {
        x = random.nextFloat() - 0.5f;

        for (auto& f : band)
            x = f.processSample (x);
    }

    // The plain path: the filters at the host rate.
    const auto defaults = cutoffsOf (ChainSettings {});
    FilterSet plain (sampleRate, defaults), oversampled (sampleRate * (double) os.getOversamplingFactor(), defaults);
    std::vector<float> reference ((size_t) length);
    std::transform (input.begin(), input.end(), reference.begin(), [&plain] (float x) { return plain.process (x); });

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    os.reset();

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, n);

        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) numChannels, (size_t) n);
        auto up = os.processSamplesUp (block);

        for (size_t i = 0; i < up.getNumSamples(); ++i)
            up.setSample (0, (int) i, oversampled.process (up.getSample (0, (int) i)));

        os.processSamplesDown (block);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.data() + start);
    }

    os.reset();

    std::array<double, maxLag + 1> correlation {};

    for (int lag = 0; lag <= maxLag; ++lag)
        for (int i = settle; i + lag < length; ++i)
            correlation[(size_t) lag] += (double) reference[(size_t) i] * output[(size_t) (i + lag)];

    const auto peak = (int) (std::max_element (correlation.begin(), correlation.end()) - correlation.begin());

    if (peak == 0 || peak == maxLag)
        return (double) peak;

    // The peak between samples: the vertex of the parabola through the three
    // values around it.
    const auto before = correlation[(size_t) peak - 1], at = correlation[(size_t) peak], after = correlation[(size_t) peak + 1];
    const auto curvature = before - 2.0 * at + after;
    return curvature < 0.0 ? peak + 0.5 * (before - after) / curvature : (double) peak;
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

    measuredDelays[0] = 0.0;

    for (int index = 1; index <= maxOversamplingIndex; ++index)
        measuredDelays[(size_t) index] = measureDelay (*oversamplerSets[(size_t) index].wet, sampleRate, numChannels, chunkSize);

    sideChainScratch.setSize (1, chunkSize * (1 << maxOversamplingIndex));
    fadeScratch.setSize (2, chunkSize * (1 << maxOversamplingIndex));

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

    // The switches start where the settings are, with nothing to fade.
    phaseInverted = settings.phaseInverted;
    attackOn = settings.attackOn;
    curves = { settings.typeB, settings.typeC, settings.typeD };
    curvesBefore = curves;

    const auto startCutoffs = cutoffsOf (settings);

    for (size_t i = 0; i < cutoffs.size(); ++i)
    {
        cutoffs[i].reset (sampleRate, SwitchFades::cutoffGlideSeconds);
        cutoffs[i].setCurrentAndTargetValue (std::max (1.0f, startCutoffs[i]));
    }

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
    fadeCompressor.init (fsOS);

    // Fades are timed in oversampled samples; the switch happens while the
    // processor has faded the output out, so running ones simply end.
    finishSwitchFades();

    const auto channels = (juce::uint32) numChannels;
    const auto chunk = (juce::uint32) chunkSize;
    driveGain.prepare ({ hostSampleRate, chunk, channels });

    for (auto* gain : { &outputGainStage, &dryGain, &wetGain })
        gain->prepare ({ (double) fsOS, chunk * (juce::uint32) ratio, channels });
}

int SignalChain::getLatencySamples() const noexcept
{
    return (int) std::lround (getExactLatencySamples());
}

double SignalChain::getExactLatencySamples() const noexcept
{
    return oversamplingIndex > 0 ? measuredDelays[(size_t) oversamplingIndex] : 0.0;
}

int SignalChain::getMaxLatencySamples() const noexcept
{
    return (int) std::lround (*std::max_element (measuredDelays.begin(), measuredDelays.end()));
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
    finishSwitchFades();
}

void SignalChain::finishSwitchFades() noexcept
{
    phaseFade.finish();
    curveFade.finish();
    attackFade.finish();
    curvesBefore = curves;
}

// Starts a fade for each switch that differs from what the chain runs, unless
// that switch is still fading (the change then waits for the next block).
void SignalChain::startSwitchFades (const ChainSettings& settings) noexcept
{
    const auto fsOS = hostSampleRate * (double) wetOversampler->getOversamplingFactor();
    const auto samplesFor = [fsOS] (double seconds) { return (int) std::lround (seconds * fsOS); };

    if (! phaseFade.isActive() && settings.phaseInverted != phaseInverted)
    {
        phaseInverted = settings.phaseInverted;
        phaseFade.start (samplesFor (SwitchFades::phaseSeconds));
    }

    const Curves wanted { settings.typeB, settings.typeC, settings.typeD };

    if (! curveFade.isActive() && wanted != curves)
    {
        curvesBefore = curves;
        curves = wanted;
        curveFade.start (samplesFor (SwitchFades::curveSeconds));
    }

    if (! attackFade.isActive() && settings.attackOn != attackOn)
    {
        // The second compressor carries on from exactly where this one is,
        // with the old setting; this one takes the new.
        fadeCompressor.copyStateFrom (compressor);
        attackOn = settings.attackOn;
        attackFade.start (samplesFor (SwitchFades::attackSeconds));
    }
}

// Writes the coefficients of the four first-order designs into the filters'
// own storage (no allocation), when a cut-off or the rate has changed.
void SignalChain::updateFilters() noexcept
{
    const auto ratio = (double) wetOversampler->getOversamplingFactor();
    const auto fsR = hostSampleRate * ratio;
    const std::array<float, 4> now { cutoffs[0].getCurrentValue(), cutoffs[1].getCurrentValue(),
                                     cutoffs[2].getCurrentValue(), cutoffs[3].getCurrentValue() };

    if (fsR == designedRate && now == designedCutoffs)
        return;

    designedRate = fsR;
    designedCutoffs = now;
    const auto designs = designFilters (fsR, now);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        *preHighCutFilters[ch].coefficients = designs[0];
        *preLowCutFilters[ch].coefficients = designs[1];
        *postHighCutFilters[ch].coefficients = designs[2];
        *postLowCutFilters[ch].coefficients = designs[3];
    }
}

// The compressor's settings are the same for every sample of a block, so
// they are made once per block rather than before each sample.
void SignalChain::setCompressor (Pellam::Compressor::Fet<float>& fet, const ChainSettings& settings, bool attack) noexcept
{
    using Fet = Pellam::Compressor::Fet<float>;
    fet.setInput (settings.smash - Voicing::smashInputOffsetDb);
    fet.setAttack (attack ? Fet::AttackInstant : Fet::Attack20us);
    fet.setSideChain (attack);
    fet.setOutput (attack ? settings.smash / Voicing::smashOutputDivisorAttackOn
                          : settings.smash / Voicing::smashOutputDivisorAttackOff);
}

void SignalChain::applyBlockSettings (const ChainSettings& settings) noexcept
{
    driveGain.setGainDecibels (settings.crustDb);
    dryGain.setGainLinear (1.0f - settings.mix);
    wetGain.setGainLinear (settings.mix);
    outputGainStage.setGainDecibels (settings.outputGainDb + Voicing::outputGainOffsetDb);

    const auto targets = cutoffsOf (settings);

    for (size_t i = 0; i < cutoffs.size(); ++i)
        cutoffs[i].setTargetValue (std::max (1.0f, targets[i]));

    updateFilters();

    setCompressor (compressor, settings, attackOn);

    if (attackFade.isActive())
        setCompressor (fadeCompressor, settings, ! attackOn);
}

void SignalChain::process (juce::dsp::AudioBlock<float> whole, const ChainSettings& settings) noexcept
{
    if (wetOversampler == nullptr)
        return;

    startSwitchFades (settings);
    applyBlockSettings (settings);

    // Hosts may send more than they announced; never hand the oversamplers
    // more than they were prepared for. While a cut-off glides, the filters
    // are designed anew every few samples.
    const auto total = whole.getNumSamples();

    for (size_t start = 0; start < total;)
    {
        const bool gliding = std::any_of (cutoffs.begin(), cutoffs.end(), [] (auto& c) { return c.isSmoothing(); });
        const auto n = std::min ((size_t) (gliding ? std::min (cutoffGlideStep, chunkSize) : chunkSize), total - start);

        if (gliding)
        {
            for (auto& c : cutoffs)
                c.skip ((int) n);

            updateFilters();
        }

        processChunk (whole.getSubBlock (start, n), settings);
        start += n;
    }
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

    // The three switches inside the chain, each either settled or fading
    // sample by sample from its old state to its new one.
    const bool phaseFading = phaseFade.isActive();
    const bool curvesFading = curveFade.isActive();
    const bool attackFading = attackFade.isActive();
    const auto phase = phaseInverted ? -1.0f : 1.0f;
    const auto now = curves, before = curvesBefore;
    const bool anyCurve = curves.any() || curvesFading;

    // The side chain runs while either compressor of an "AttacK power" fade reads it.
    const bool sideChainRuns = attackOn || attackFading;

    const auto shape = [&] (float& l, float& r)
    {
        if (curvesFading)
        {
            auto oldL = l, oldR = r;
            CharacterCurves::applyPair (oldL, oldR, before.b, before.c, before.d);
            CharacterCurves::applyPair (l, r, now.b, now.c, now.d);
            const auto share = curveFade.next();
            l = oldL + share * (l - oldL);
            r = oldR + share * (r - oldR);
        }
        else
        {
            CharacterCurves::applyPair (l, r, now.b, now.c, now.d);
        }
    };

    const auto shapeMono = [&] (float x)
    {
        if (curvesFading)
        {
            const auto old = CharacterCurves::apply (x, before.b, before.c, before.d);
            return old + curveFade.next() * (CharacterCurves::apply (x, now.b, now.c, now.d) - old);
        }

        return CharacterCurves::apply (x, now.b, now.c, now.d);
    };

    // The polarity of the next sample: from the old sign through zero to the new.
    const auto nextPhase = [this, phase] { return phase * (2.0f * phaseFade.next() - 1.0f); };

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

    if (sideChainRuns)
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
    const float* sideChainBefore = attackOn ? nullptr : side;

    // During an "AttacK power" fade the compressor with the old setting runs
    // on a copy of the same input, and the two outputs are crossfaded.
    const auto compress = [&] (float* left, float* right)
    {
        if (! attackFading)
        {
            if (right != nullptr)
                compressor.processStereoBlock (left, right, sideChain, numSamples);
            else
                compressor.processMonoBlock (left, sideChain, numSamples);

            return;
        }

        auto* oldLeft = fadeScratch.getWritePointer (0);
        auto* oldRight = fadeScratch.getWritePointer (1);
        std::copy (left, left + numSamples, oldLeft);

        if (right != nullptr)
        {
            std::copy (right, right + numSamples, oldRight);
            fadeCompressor.processStereoBlock (oldLeft, oldRight, sideChainBefore, numSamples);
            compressor.processStereoBlock (left, right, sideChain, numSamples);
        }
        else
        {
            fadeCompressor.processMonoBlock (oldLeft, sideChainBefore, numSamples);
            compressor.processMonoBlock (left, sideChain, numSamples);
        }

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto share = attackFade.next();
            left[i] = oldLeft[i] + share * (left[i] - oldLeft[i]);

            if (right != nullptr)
                right[i] = oldRight[i] + share * (right[i] - oldRight[i]);
        }
    };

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
                if (sideChainRuns)
                    side[i] = sideChainFilter.processSample (left[i], 0) * sideScale;

                float l = preLowL.process (preHighL.process (left[i]));
                float r = preLowR.process (preHighR.process (right[i]));

                if (anyCurve)
                    shape (l, r);

                left[i] = l;
                right[i] = r;
            }
        }

        compress (left, right);

        {
            FirstOrderRun postHighL (postHighCutFilters[0]), postHighR (postHighCutFilters[1]);
            FirstOrderRun postLowL (postLowCutFilters[0]), postLowR (postLowCutFilters[1]);

            if (phaseFading)
            {
                for (size_t i = 0; i < numSamples; ++i)
                {
                    const auto p = nextPhase();
                    left[i] = postLowL.process (postHighL.process (left[i])) * p;
                    right[i] = postLowR.process (postHighR.process (right[i])) * p;
                }
            }
            else
            {
                for (size_t i = 0; i < numSamples; ++i)
                {
                    left[i] = postLowL.process (postHighL.process (left[i])) * phase;
                    right[i] = postLowR.process (postHighR.process (right[i])) * phase;
                }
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
                if (sideChainRuns)
                    side[i] = sideChainFilter.processSample (mono[i], 0) * sideScale;

                const float x = preLow.process (preHigh.process (mono[i]));
                mono[i] = anyCurve ? shapeMono (x) : x;
            }
        }

        compress (mono, nullptr);

        {
            FirstOrderRun postHigh (postHighCutFilters[0]), postLow (postLowCutFilters[0]);

            for (size_t i = 0; i < numSamples; ++i)
                mono[i] = postLow.process (postHigh.process (mono[i])) * (phaseFading ? nextPhase() : phase);
        }

        float* channels[] = { mono };
        postGains (channels, 1);
    }

    wetOversampler->processSamplesDown (block);
}
