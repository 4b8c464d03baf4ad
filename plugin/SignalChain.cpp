#include "SignalChain.h"

#include "CharacterCurves.h"

#include <algorithm>

namespace
{
// Longest stretch handed to the chain at once: keeps the oversamplers' and
// the side chain's buffers small.
constexpr int maxChunkSamples = 1024;

std::unique_ptr<HalfBandOversampler> makeOversampler (int numChannels, int index, int maxBlock)
{
    auto os = std::make_unique<HalfBandOversampler> ((size_t) numChannels, (size_t) index);
    os->initProcessing ((size_t) maxBlock);
    return os;
}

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
double measureDelay (HalfBandOversampler& os, double sampleRate, int numChannels, int blockSize)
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
// instead of waiting on memory and calls, sample after sample. While its
// cut-off glides the coefficients take a step after every sample.
struct FirstOrderRun
{
    FirstOrderRun (juce::dsp::IIR::Filter<float>& f, CoefficientRamp& r) noexcept
        : filter (f), ramp (r)
    {
        load();
        // The output for a zero input is the state itself (0 x b0 + s).
        state = f.processSample (0.0f);
    }

    ~FirstOrderRun()
    {
        filter.reset (state); // writes the state back (first order: one value)
    }

    void load() noexcept
    {
        b0 = ramp.now[0];
        b1 = ramp.now[1];
        a1 = ramp.now[2];
        db0 = ramp.step[0];
        db1 = ramp.step[1];
        da1 = ramp.step[2];
    }

    // Only one run of each pair of channels hands its coefficients back.
    void store() noexcept { ramp.now = { b0, b1, a1 }; }

    template <bool ramping>
    float process (float x) noexcept
    {
        const auto y = (b0 * x) + state;
        state = (b1 * x) - (a1 * y);

        if constexpr (ramping)
        {
            b0 += db0;
            b1 += db1;
            a1 += da1;
        }

        return y;
    }

    juce::dsp::IIR::Filter<float>& filter;
    CoefficientRamp& ramp;
    float b0 = 0, b1 = 0, a1 = 0, db0 = 0, db1 = 0, da1 = 0, state = 0;

    JUCE_DECLARE_NON_COPYABLE (FirstOrderRun)
};

} // namespace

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
      sideChainFilter (ladder),
      normaliser (1.0f, 0.0f, 1.0f, 0.0f)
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
    dryScratch.setSize (numChannels, chunkSize);
    fadeScratch.setSize (2, chunkSize * (1 << maxOversamplingIndex));

    for (auto* filters : { &preHighCutFilters, &preLowCutFilters, &postHighCutFilters, &postLowCutFilters })
        for (auto& f : *filters)
            f.reset();

    sideChainFilter.reset();

    // Playback starts from a clean compressor, so a bounce sounds the same
    // whatever played before it.
    using Fet = Pellam::Compressor::Fet<float>;
    compressor.reset();
    compressor.setAttack (Fet::Attack800us);
    compressor.setRatio (Fet::RatioAll);
    compressor.setRelease (Fet::Release50ms);
    compressor.setInput (0.0f);

    oversamplingIndex = -1;
    switchOversampling (juce::jlimit (0, maxOversamplingIndex, settings.oversamplingIndex));

    // Every stage starts at the settings rather than gliding up from
    // silence, which would fade in the first 20 ms of every bounce.
    takeSettingsAtOnce (settings);
    startsFresh = true;
}

// Makes the oversamplers of one "os" choice current, and brings everything
// whose timing depends on the oversampled rate along: compressor, side-chain
// filter, gain ramps and filter designs (the caller reports the new latency).
void SignalChain::switchOversampling (int index)
{
    auto& set = oversamplerSets[(size_t) index];
    set.wet->reset();
    set.dry->reset();
    wetOversampler = set.wet.get();
    dryOversampler = set.dry.get();
    oversamplingIndex = index;

    const auto fsOS = oversampledRate();
    compressor.init ((float) fsOS);
    fadeCompressor.init ((float) fsOS);

    // The side chain's corner stays at its frequency; its state carries over.
    sideChainFilter.setSampleRate (fsOS);

    // Fades are timed in oversampled samples; the switch happens while the
    // processor has faded the output out, so running ones simply end.
    finishSwitchFades();

    driveGain.prepare (hostSampleRate, Voicing::gainRampSeconds);

    for (auto* gain : { &outputGainStage, &dryGain, &wetGain })
        gain->prepare (fsOS, Voicing::gainRampSeconds);

    // The design grid starts again at the new rate; gliding cut-offs arrive.
    sampleClock = 0;
    snapFilters();
}

double SignalChain::oversampledRate() const noexcept
{
    // In single precision, as the compressor is given it.
    return (double) ((float) hostSampleRate * (float) wetOversampler->getOversamplingFactor());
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

// Only the current "os" choice's oversamplers: the others are cleared when
// they are switched to, and clearing all of them would make this block dear.
void SignalChain::reset() noexcept
{
    for (auto* filters : { &preHighCutFilters, &preLowCutFilters, &postHighCutFilters, &postLowCutFilters })
        for (auto& f : *filters)
            f.reset();

    sideChainFilter.reset();

    if (wetOversampler != nullptr)
    {
        wetOversampler->reset();
        dryOversampler->reset();
    }

    compressor.reset();
    finishSwitchFades();
    startsFresh = true;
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
    const auto fsOS = oversampledRate();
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

// Every stage at the settings, with nothing to fade or glide.
void SignalChain::takeSettingsAtOnce (const ChainSettings& settings) noexcept
{
    phaseInverted = settings.phaseInverted;
    attackOn = settings.attackOn;
    curves = { settings.typeB, settings.typeC, settings.typeD };
    finishSwitchFades();

    driveGain.setGainDecibels (settings.crustDb);
    dryGain.setGainLinear (1.0f - settings.mix);
    wetGain.setGainLinear (settings.mix);
    outputGainStage.setGainDecibels (settings.outputGainDb + Voicing::outputGainOffsetDb);

    for (auto* gain : { &driveGain, &outputGainStage, &dryGain, &wetGain })
        gain->snap();

    const auto targets = cutoffsOf (settings);

    for (size_t i = 0; i < glides.size(); ++i)
        glides[i].snap (std::max (1.0f, targets[i]));

    snapFilters();
    smashGlide.snap (settings.smash);
    setCompressor (compressor, settings.smash, attackOn);
    startsFresh = false;
}

//==============================================================================
// The first-order design of filter i (pre HiCut, pre LoCut, post HighCut,
// post LoCut) at the oversampled rate, normalised as the framework's
// coefficient set stores it. Cut-offs stay just below half the rate, where
// the bilinear design would turn unstable.
CoefficientRamp::Values SignalChain::designFor (size_t filter, float hz) noexcept
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto rate = hostSampleRate * (double) wetOversampler->getOversamplingFactor();
    const auto limit = (float) rate * 0.49f;
    hz = std::min (hz, limit);

    // Into an existing set: the framework's own normalisation, no allocation.
    normaliser = filter % 2 == 0 ? Design::makeFirstOrderLowPass (rate, hz) : Design::makeFirstOrderHighPass (rate, hz);
    const auto* raw = normaliser.getRawCoefficients();
    return { raw[0], raw[1], raw[2] };
}

void SignalChain::writeCoefficients (size_t filter, const CoefficientRamp::Values& values) noexcept
{
    std::array<juce::dsp::IIR::Filter<float>, 2>* const filters[] = { &preHighCutFilters, &preLowCutFilters,
                                                                       &postHighCutFilters, &postLowCutFilters };

    for (auto& f : *filters[filter])
    {
        auto* raw = f.coefficients->getRawCoefficients();
        std::copy (values.begin(), values.end(), raw);
    }
}

// Each filter at the exact design for its setting.
void SignalChain::snapFilters() noexcept
{
    for (size_t i = 0; i < glides.size(); ++i)
    {
        glides[i].snap (glides[i].getTarget());
        const auto design = designFor (i, glides[i].getTarget());
        ramps[i] = { design, {}, design, -1 };
        writeCoefficients (i, design);
    }
}

// At the end of a ramp's segment: the exact design there, then the next
// segment, or rest when the glide is over.
void SignalChain::advanceRamp (size_t filter, std::int64_t sample) noexcept
{
    auto& ramp = ramps[filter];
    ramp.now = ramp.end;

    if (glides[filter].isGlidingAt (sample))
    {
        const auto spacing = (std::int64_t) cutoffDesignSpacing * (std::int64_t) wetOversampler->getOversamplingFactor();
        ramp.segmentEnd = sample + spacing;
        ramp.end = designFor (filter, glides[filter].valueAt (ramp.segmentEnd));

        for (size_t k = 0; k < 3; ++k)
            ramp.step[k] = (ramp.end[k] - ramp.now[k]) / (float) spacing;
    }
    else
    {
        ramp.step = {};
        ramp.segmentEnd = -1;
    }

    writeCoefficients (filter, ramp.now);
}

// The compressor's settings are the same for every sample of a block, so
// they are made once per block rather than before each sample.
void SignalChain::setCompressor (Pellam::Compressor::Fet<float>& fet, float smash, bool attack) noexcept
{
    using Fet = Pellam::Compressor::Fet<float>;
    fet.setInput (smash - Voicing::smashInputOffsetDb);
    fet.setAttack (attack ? Fet::AttackInstant : Fet::Attack20us);
    fet.setSideChain (attack);
    fet.setOutput (attack ? smash / Voicing::smashOutputDivisorAttackOn
                          : smash / Voicing::smashOutputDivisorAttackOff);
}

// "Smash" as the compressor has it at a sample: the glide's value at the
// grid point at or before it, the same wherever blocks end.
float SignalChain::smashAtGrid (std::int64_t sample) const noexcept
{
    const auto spacing = (std::int64_t) cutoffDesignSpacing * (std::int64_t) wetOversampler->getOversamplingFactor();
    return smashGlide.valueAt ((sample / spacing) * spacing);
}

void SignalChain::applyBlockSettings (const ChainSettings& settings) noexcept
{
    driveGain.setGainDecibels (settings.crustDb);
    dryGain.setGainLinear (1.0f - settings.mix);
    wetGain.setGainLinear (settings.mix);
    outputGainStage.setGainDecibels (settings.outputGainDb + Voicing::outputGainOffsetDb);

    // A new cut-off glides from where the filter is now, its coefficients
    // moving towards the design at the next point of the grid.
    const auto targets = cutoffsOf (settings);
    const auto ratio = (std::int64_t) wetOversampler->getOversamplingFactor();
    const auto spacing = (std::int64_t) cutoffDesignSpacing * ratio;
    const auto glideLength = (int) std::lround (SwitchFades::cutoffGlideSeconds * oversampledRate());

    for (size_t i = 0; i < glides.size(); ++i)
    {
        const auto target = std::max (1.0f, targets[i]);

        if (target == glides[i].getTarget())
            continue;

        glides[i].setTarget (target, sampleClock, glideLength);
        auto& ramp = ramps[i];
        ramp.segmentEnd = (sampleClock / spacing + 1) * spacing;
        ramp.end = designFor (i, glides[i].valueAt (ramp.segmentEnd));

        for (size_t k = 0; k < 3; ++k)
            ramp.step[k] = (ramp.end[k] - ramp.now[k]) / (float) (ramp.segmentEnd - sampleClock);
    }

    // The compressor follows a gliding "Smash" at the points of the design
    // grid (see processChunk), whatever the blocks.
    smashGlide.setTarget (settings.smash, sampleClock, (int) std::lround (Voicing::smashGlideSeconds * oversampledRate()));
    const auto smash = smashAtGrid (sampleClock);
    setCompressor (compressor, smash, attackOn);

    if (attackFade.isActive())
        setCompressor (fadeCompressor, smash, ! attackOn);
}

void SignalChain::process (juce::dsp::AudioBlock<float> whole, const ChainSettings& settings) noexcept
{
    readout = {};

    if (wetOversampler == nullptr)
        return;

    if (startsFresh)
    {
        takeSettingsAtOnce (settings);
    }
    else
    {
        startSwitchFades (settings);
        applyBlockSettings (settings);
    }

    // Hosts may send more than they announced; never hand the oversamplers
    // more than they were prepared for.
    const auto total = whole.getNumSamples();

    for (size_t start = 0; start < total;)
    {
        const auto n = std::min ((size_t) chunkSize, total - start);
        processChunk (whole.getSubBlock (start, n));
        start += n;
    }

    readout.numSamples = (int) total;
}

void SignalChain::processChunk (juce::dsp::AudioBlock<float> block) noexcept
{
    // The dry oversampler runs whenever it has a state to keep ("os" on): a
    // dry path that rested would have to catch up in one block when
    // "Dry/Wet" leaves 100 %. With "os" off the dry path is the input kept
    // aside, and the chain works on the block itself.
    const bool dryHeard = dryGain.isSmoothing() || dryGain.getGainLinear() != 0.0f;
    const bool oversampled = oversamplingIndex > 0;
    juce::dsp::AudioBlock<float> dry;

    if (oversampled)
    {
        dry = dryOversampler->processSamplesUp (block);
    }
    else if (dryHeard)
    {
        dry = juce::dsp::AudioBlock<float> (dryScratch).getSubsetChannelBlock (0, block.getNumChannels()).getSubBlock (0, block.getNumSamples());
        dry.copyFrom (block);
    }

    driveGain.process (block);
    auto wet = oversampled ? wetOversampler->processSamplesUp (block) : block;

    const auto numSamples = wet.getNumSamples();
    const auto chunkClock = sampleClock;

    // The three switches inside the chain, each either settled or fading
    // sample by sample from its old state to its new one.
    const bool phaseFading = phaseFade.isActive();
    const bool curvesFading = curveFade.isActive();
    const bool attackFading = attackFade.isActive();
    const auto phase = phaseInverted ? -1.0f : 1.0f;
    const auto now = curves, before = curvesBefore;
    const bool anyCurve = curves.any() || curvesFading;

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

    // The side chain's share of "Smash", sample by sample while it glides
    // (the compressor's gains follow at the points of the design grid).
    const bool smashGliding = smashGlide.isGlidingAt (chunkClock);
    const auto steadyScale = smashGlide.getTarget() * Voicing::smashSideChainScale;
    const auto scaleAt = [&] (size_t i)
    {
        return smashGliding ? smashGlide.valueAt (chunkClock + (std::int64_t) i) * Voicing::smashSideChainScale : steadyScale;
    };

    // The polarity of the next sample: from the old sign through zero to the new.
    const auto nextPhase = [this, phase] { return phase * (2.0f * phaseFade.next() - 1.0f); };

    // Runs body (from, to, ramping) over the chunk, cut where the
    // coefficient ramps of filters first and second reach a point of the
    // design grid; there the ramps take their next segment and reload (runs).
    const auto inSegments = [&] (size_t first, size_t second, auto&& body, auto&& reload)
    {
        for (size_t from = 0; from < numSamples;)
        {
            const bool ramping = ramps[first].isRamping() || ramps[second].isRamping();
            auto to = numSamples;

            if (ramping)
            {
                const auto end = ramps[first].isRamping() ? ramps[first].segmentEnd : ramps[second].segmentEnd;
                to = (size_t) std::min<std::int64_t> ((std::int64_t) numSamples, end - chunkClock);
            }

            body (from, to, ramping);
            bool advanced = false;

            for (const auto f : { first, second })
            {
                if (ramps[f].isRamping() && ramps[f].segmentEnd == chunkClock + (std::int64_t) to)
                {
                    advanceRamp (f, chunkClock + (std::int64_t) to);
                    advanced = true;
                }
            }

            if (advanced)
                reload();

            from = to;
        }
    };

    // During an "AttacK power" fade the compressor with the old setting runs
    // on a copy of the same input, and the two outputs are crossfaded.
    jassert ((int) numSamples <= sideChainScratch.getNumSamples());
    auto* side = sideChainScratch.getWritePointer (0);
    const float* sideChain = attackOn ? side : nullptr;
    const float* sideChainBefore = attackOn ? nullptr : side;

    const auto compressSegment = [&] (float* left, float* right, size_t n)
    {
        if (! attackFading)
        {
            if (right != nullptr)
                compressor.processStereoBlock (left, right, sideChain != nullptr ? sideChain + (left - wet.getChannelPointer (0)) : nullptr, n);
            else
                compressor.processMonoBlock (left, sideChain != nullptr ? sideChain + (left - wet.getChannelPointer (0)) : nullptr, n);

            return;
        }

        const auto offset = left - wet.getChannelPointer (0);
        auto* oldLeft = fadeScratch.getWritePointer (0);
        auto* oldRight = fadeScratch.getWritePointer (1);
        std::copy (left, left + n, oldLeft);
        const float* sideNow = sideChain != nullptr ? sideChain + offset : nullptr;
        const float* sideBefore = sideChainBefore != nullptr ? sideChainBefore + offset : nullptr;

        if (right != nullptr)
        {
            std::copy (right, right + n, oldRight);
            fadeCompressor.processStereoBlock (oldLeft, oldRight, sideBefore, n);
            compressor.processStereoBlock (left, right, sideNow, n);
        }
        else
        {
            fadeCompressor.processMonoBlock (oldLeft, sideBefore, n);
            compressor.processMonoBlock (left, sideNow, n);
        }

        for (size_t i = 0; i < n; ++i)
        {
            const auto share = attackFade.next();
            left[i] = oldLeft[i] + share * (left[i] - oldLeft[i]);

            if (right != nullptr)
                right[i] = oldRight[i] + share * (right[i] - oldRight[i]);
        }

        // Only the compressor with the new setting is read.
        float unusedPeak;
        double unusedSum;
        fadeCompressor.takeReductionStats (unusedPeak, unusedSum);
    };

    // While "Smash" glides, the compressor is set anew at every point of
    // the design grid, to the glide's value there (see smashAtGrid).
    const auto spacing = (std::int64_t) cutoffDesignSpacing * (std::int64_t) wetOversampler->getOversamplingFactor();

    const auto compress = [&] (float* left, float* right)
    {
        if (! smashGlide.isGlidingAt ((chunkClock / spacing) * spacing))
        {
            compressSegment (left, right, numSamples);
            return;
        }

        for (size_t from = 0; from < numSamples;)
        {
            const auto clock = chunkClock + (std::int64_t) from;
            const auto to = (size_t) std::min<std::int64_t> ((std::int64_t) numSamples, (clock / spacing + 1) * spacing - chunkClock);
            const auto smash = smashAtGrid (clock);
            setCompressor (compressor, smash, attackOn);

            if (attackFading)
                setCompressor (fadeCompressor, smash, ! attackOn);

            compressSegment (left + from, right != nullptr ? right + from : nullptr, to - from);
            from = to;
        }
    };

    const auto postGains = [this, &dry, dryHeard, numSamples] (float* const* channels, size_t count)
    {
        // wet x wet gain + dry x dry gain, then the output gain, as the three
        // stages would compute it pass after pass.
        if (! wetGain.isSmoothing() && ! outputGainStage.isSmoothing() && ! dryGain.isSmoothing())
        {
            const auto w = wetGain.getGainLinear();
            const auto o = outputGainStage.getGainLinear();

            for (size_t ch = 0; ch < count; ++ch)
            {
                auto* x = channels[ch];

                if (! dryHeard)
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
            const auto d = dryHeard ? dryGain.next() : 0.0f;
            const auto w = wetGain.next();
            const auto o = outputGainStage.next();

            for (size_t ch = 0; ch < count; ++ch)
            {
                auto& x = channels[ch][i];
                x = dryHeard ? ((x * w) + (dry.getChannelPointer (ch)[i] * d)) * o : (x * w) * o;
            }
        }
    };

    // The chain runs in three loops over the chunk: the side chain, filters
    // and curves before the compressor, the compressor, the filters and gains
    // after it. One loop for everything would make each sample wait for the
    // compressor's long path of the one before; in its own loop that path
    // overlaps from sample to sample. The side chain's ladder filter, whose
    // feedback path is long too, runs beside the short filters so that their
    // work overlaps.
    //
    // The side chain is the first channel up-sampled: the side-chain
    // oversampler would be built, reset and fed exactly like the wet one, and
    // JUCE runs each channel on its own, so wet channel 0 holds the very same
    // samples before the chain changes them. It always runs, so that it never
    // has to catch up on what it missed when "AttacK power" comes on.
    if (wet.getNumChannels() >= 2)
    {
        auto* left = wet.getChannelPointer (0);
        auto* right = wet.getChannelPointer (1);

        {
            FirstOrderRun preHighL (preHighCutFilters[0], ramps[0]), preHighR (preHighCutFilters[1], ramps[0]);
            FirstOrderRun preLowL (preLowCutFilters[0], ramps[1]), preLowR (preLowCutFilters[1], ramps[1]);

            const auto run = [&] (auto ramping, size_t from, size_t to)
            {
                constexpr bool r = decltype (ramping)::value;

                for (size_t i = from; i < to; ++i)
                {
                    side[i] = sideChainFilter.processSample (left[i]) * scaleAt (i);

                    float l = preLowL.process<r> (preHighL.process<r> (left[i]));
                    float rr = preLowR.process<r> (preHighR.process<r> (right[i]));

                    if (anyCurve)
                        shape (l, rr);

                    left[i] = l;
                    right[i] = rr;
                }
            };

            inSegments (0, 1,
                        [&] (size_t from, size_t to, bool ramping)
                        {
                            if (ramping)
                                run (std::true_type {}, from, to);
                            else
                                run (std::false_type {}, from, to);
                        },
                        [&] { preHighL.load(); preHighR.load(); preLowL.load(); preLowR.load(); });

            preHighL.store();
            preLowL.store();
        }

        compress (left, right);

        {
            FirstOrderRun postHighL (postHighCutFilters[0], ramps[2]), postHighR (postHighCutFilters[1], ramps[2]);
            FirstOrderRun postLowL (postLowCutFilters[0], ramps[3]), postLowR (postLowCutFilters[1], ramps[3]);

            const auto run = [&] (auto ramping, size_t from, size_t to)
            {
                constexpr bool r = decltype (ramping)::value;

                if (phaseFading)
                {
                    for (size_t i = from; i < to; ++i)
                    {
                        const auto p = nextPhase();
                        left[i] = postLowL.process<r> (postHighL.process<r> (left[i])) * p;
                        right[i] = postLowR.process<r> (postHighR.process<r> (right[i])) * p;
                    }
                }
                else
                {
                    for (size_t i = from; i < to; ++i)
                    {
                        left[i] = postLowL.process<r> (postHighL.process<r> (left[i])) * phase;
                        right[i] = postLowR.process<r> (postHighR.process<r> (right[i])) * phase;
                    }
                }
            };

            inSegments (2, 3,
                        [&] (size_t from, size_t to, bool ramping)
                        {
                            if (ramping)
                                run (std::true_type {}, from, to);
                            else
                                run (std::false_type {}, from, to);
                        },
                        [&] { postHighL.load(); postHighR.load(); postLowL.load(); postLowR.load(); });

            postHighL.store();
            postLowL.store();
        }

        float* channels[] = { left, right };
        postGains (channels, 2);
    }
    else if (wet.getNumChannels() == 1)
    {
        auto* mono = wet.getChannelPointer (0);

        {
            FirstOrderRun preHigh (preHighCutFilters[0], ramps[0]), preLow (preLowCutFilters[0], ramps[1]);

            const auto run = [&] (auto ramping, size_t from, size_t to)
            {
                constexpr bool r = decltype (ramping)::value;

                for (size_t i = from; i < to; ++i)
                {
                    side[i] = sideChainFilter.processSample (mono[i]) * scaleAt (i);
                    const float x = preLow.process<r> (preHigh.process<r> (mono[i]));
                    mono[i] = anyCurve ? shapeMono (x) : x;
                }
            };

            inSegments (0, 1,
                        [&] (size_t from, size_t to, bool ramping)
                        {
                            if (ramping)
                                run (std::true_type {}, from, to);
                            else
                                run (std::false_type {}, from, to);
                        },
                        [&] { preHigh.load(); preLow.load(); });

            preHigh.store();
            preLow.store();
        }

        compress (mono, nullptr);

        {
            FirstOrderRun postHigh (postHighCutFilters[0], ramps[2]), postLow (postLowCutFilters[0], ramps[3]);

            const auto run = [&] (auto ramping, size_t from, size_t to)
            {
                constexpr bool r = decltype (ramping)::value;

                for (size_t i = from; i < to; ++i)
                    mono[i] = postLow.process<r> (postHigh.process<r> (mono[i])) * (phaseFading ? nextPhase() : phase);
            };

            inSegments (2, 3,
                        [&] (size_t from, size_t to, bool ramping)
                        {
                            if (ramping)
                                run (std::true_type {}, from, to);
                            else
                                run (std::false_type {}, from, to);
                        },
                        [&] { postHigh.load(); postLow.load(); });

            postHigh.store();
            postLow.store();
        }

        float* channels[] = { mono };
        postGains (channels, 1);
    }

    float peak = 0.0f;
    double sum = 0.0;
    compressor.takeReductionStats (peak, sum);
    readout.peakReductionDb = std::max (readout.peakReductionDb, peak);
    readout.reductionSumDb += sum / (double) wetOversampler->getOversamplingFactor();

    sampleClock += (std::int64_t) numSamples;

    if (oversampled)
        wetOversampler->processSamplesDown (block);
}
