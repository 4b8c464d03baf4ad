#include "SignalChain.h"

#include "CharacterCurves.h"

#include <PellamKernel.h>
#include <PellamVector.h>

#include <algorithm>
#include <optional>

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

// Two values in the low lanes of a vector register, one per channel: the
// same operation on both lanes computes what it computes for each channel.
#if PELLAM_FUSED_PATH || defined(__SSE2__)
struct Pair
{
    __m128 v;
};

inline Pair pairOf (float l, float r) noexcept { return { _mm_unpacklo_ps (_mm_set_ss (l), _mm_set_ss (r)) }; }
inline Pair splat (float x) noexcept { return { _mm_set1_ps (x) }; }
inline Pair operator+ (Pair a, Pair b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline float first (Pair p) noexcept { return _mm_cvtss_f32 (p.v); }
inline float second (Pair p) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (p.v, p.v, _MM_SHUFFLE (1, 1, 1, 1))); }
#else
struct Pair
{
    float a, b;
};

inline Pair pairOf (float l, float r) noexcept { return { l, r }; }
inline Pair splat (float x) noexcept { return { x, x }; }
inline Pair operator+ (Pair x, Pair y) noexcept { return { x.a + y.a, x.b + y.b }; }
inline Pair operator- (Pair x, Pair y) noexcept { return { x.a - y.a, x.b - y.b }; }
inline Pair operator* (Pair x, Pair y) noexcept { return { x.a * y.a, x.b * y.b }; }
inline float first (Pair p) noexcept { return p.a; }
inline float second (Pair p) noexcept { return p.b; }
#endif

// A first-order filter of both channels run from local copies of its
// coefficients and states for a stretch of samples, with the same arithmetic
// as juce::dsp::IIR::Filter::processSample for each channel: output = b0 x + s,
// s = b1 x - a1 output. Keeping the states in a register lets the filters of
// the chain overlap instead of waiting on memory and calls, sample after
// sample. While its cut-off glides the coefficients take a step after every
// sample. Mono: the second lane is not kept.
struct FirstOrderPairRun
{
    FirstOrderPairRun (std::array<juce::dsp::IIR::Filter<float>, 2>& f, CoefficientRamp& r, bool isStereo) noexcept
        : filters (f), ramp (r), stereo (isStereo)
    {
        load();
        // The output for a zero input is the state itself (0 x b0 + s).
        const auto left = f[0].processSample (0.0f);
        state = pairOf (left, stereo ? f[1].processSample (0.0f) : 0.0f);
    }

    ~FirstOrderPairRun()
    {
        // Writes the states back (first order: one value each) and hands
        // the coefficients, stepped along a ramp, back to it.
        filters[0].reset (first (state));

        if (stereo)
            filters[1].reset (second (state));

        ramp.now = { first (b0), first (b1), first (a1) };
    }

    void load() noexcept { load (ramp.now, ramp.step); }

    void load (const CoefficientRamp::Values& now, const CoefficientRamp::Values& step) noexcept
    {
        b0 = splat (now[0]);
        b1 = splat (now[1]);
        a1 = splat (now[2]);
        db0 = splat (step[0]);
        db1 = splat (step[1]);
        da1 = splat (step[2]);
    }

    template <bool ramping>
    Pair process (Pair x) noexcept
    {
        const auto y = (b0 * x) + state;
        state = (b1 * x) - (a1 * y);

        if constexpr (ramping)
        {
            b0 = b0 + db0;
            b1 = b1 + db1;
            a1 = a1 + da1;
        }

        return y;
    }

    std::array<juce::dsp::IIR::Filter<float>, 2>& filters;
    CoefficientRamp& ramp;
    const bool stereo;
    Pair b0, b1, a1, db0, db1, da1, state;

    JUCE_DECLARE_NON_COPYABLE (FirstOrderPairRun)
};

} // namespace

//==============================================================================
SignalChain::SignalChain()
    : normaliser (1.0f, 0.0f, 1.0f, 0.0f)
{
}

void SignalChain::releaseFilters() noexcept
{
    for (auto* filters : { &preHighCutFilters, &preLowCutFilters, &postHighCutFilters, &postLowCutFilters })
        for (auto& f : *filters)
            f.reset();

    sideChainFilter.reset();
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

    // The switches' fades at every choice's rate (see startSwitchFades).
    fadeShapes.clear();

    for (const auto& set : oversamplerSets)
    {
        const auto fsOS = (double) ((float) hostSampleRate * (float) set.wet->getOversamplingFactor());

        for (const auto seconds : { SwitchFades::phaseSeconds, SwitchFades::curveSeconds, SwitchFades::attackSeconds })
            fadeShapes.add ((int) std::lround (seconds * fsOS));
    }

    measuredDelays[0] = 0.0;

    for (int index = 1; index <= maxOversamplingIndex; ++index)
        measuredDelays[(size_t) index] = measureDelay (*oversamplerSets[(size_t) index].wet, sampleRate, numChannels, chunkSize);

    dryScratch.setSize (numChannels, chunkSize);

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
        phaseFade.start (samplesFor (SwitchFades::phaseSeconds), 0, &fadeShapes);
    }

    const Curves wanted { settings.typeB, settings.typeC, settings.typeD };

    if (! curveFade.isActive() && wanted != curves)
    {
        curvesBefore = curves;
        curves = wanted;
        curveFade.start (samplesFor (SwitchFades::curveSeconds), 0, &fadeShapes);
    }

    if (! attackFade.isActive() && settings.attackOn != attackOn)
    {
        // The second compressor carries on from exactly where this one is,
        // with the old setting; this one takes the new.
        fadeCompressor.copyStateFrom (compressor);
        attackOn = settings.attackOn;
        attackFade.start (samplesFor (SwitchFades::attackSeconds), 0, &fadeShapes);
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
        const auto spacing = designSpacing();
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
    const auto spacing = designSpacing();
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
    const auto spacing = designSpacing();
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
    readout.lastReductionDb = -compressor.getGainReduction();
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
    auto* left = wet.getChannelPointer (0);
    const bool stereo = wet.getNumChannels() >= 2;
    auto* right = stereo ? wet.getChannelPointer (1) : left;
    const float* dryLeft = dryHeard ? dry.getChannelPointer (0) : nullptr;
    const float* dryRight = dryHeard && stereo ? dry.getChannelPointer (1) : dryLeft;

#if PELLAM_FUSED_PATH
    if (Pellam::detail::FetAccess::kernel (compressor).fused)
    {
        if (stereo)
            runChunkFused (left, right, dryLeft, dryRight, numSamples);
        else
            runMonoChunkFused (left, dryLeft, numSamples);
    }
    else
#endif
    {
        if (stereo)
            runChunkPlain (left, right, dryLeft, dryRight, numSamples);
        else
            runMonoChunkPlain (left, dryLeft, numSamples);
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

//==============================================================================
// The chain at the oversampled rate, sample after sample in one loop: the
// side chain's ladder, the pre filters and curves, the compressor's step
// (the library's own, inline), the post filters, phase and gains. The
// ladder's feedback path and the compressor's envelope are long chains of
// dependent operations, but neither waits for the other from one sample to
// the next; in one loop the processor works on both, and on the filters and
// curves around them, at the same time.
template <bool fusedMultiplyAdd, bool stereo>
void SignalChain::runChunk (float* left, float* right, const float* dryLeft, const float* dryRight, size_t numSamples) noexcept
{
    using Pellam::detail::FetAccess;
    auto& fet = FetAccess::kernel (compressor);
    auto& fadeFet = FetAccess::kernel (fadeCompressor);

    const auto chunkClock = sampleClock;
    const auto spacing = designSpacing();

    // The three switches inside the chain, each either settled or fading
    // sample by sample from its old state to its new one.
    const bool phaseFading = phaseFade.isActive();
    const bool curvesFading = curveFade.isActive();
    const bool attackFading = attackFade.isActive();
    const auto phase = phaseInverted ? -1.0f : 1.0f;
    const auto now = curves, before = curvesBefore;
    const bool anyCurve = curves.any() || curvesFading;

    // While "Smash" glides, the compressor is set anew at every point of the
    // design grid, to the glide's value there (see smashAtGrid); the side
    // chain's share follows sample by sample.
    const bool smashStepping = smashGlide.isGlidingAt ((chunkClock / spacing) * spacing);
    const bool scaleGliding = smashGlide.isGlidingAt (chunkClock);
    const auto steadyScale = smashGlide.getTarget() * Voicing::smashSideChainScale;

    // wet x wet gain + dry x dry gain, then the output gain, as the three
    // stages would compute it pass after pass; nothing at all at unity.
    const bool dryHeard = dryLeft != nullptr;
    const bool gainsGliding = wetGain.isSmoothing() || outputGainStage.isSmoothing() || dryGain.isSmoothing();
    const auto wetLevel = wetGain.getGainLinear(), outputLevel = outputGainStage.getGainLinear(), dryLevel = dryGain.getGainLinear();
    const bool unityOut = ! gainsGliding && ! dryHeard && wetLevel == 1.0f && outputLevel == 1.0f;

    FirstOrderPairRun preHigh (preHighCutFilters, ramps[0], stereo), preLow (preLowCutFilters, ramps[1], stereo);
    FirstOrderPairRun postHigh (postHighCutFilters, ramps[2], stereo), postLow (postLowCutFilters, ramps[3], stereo);
    FirstOrderPairRun* const runs[] = { &preHigh, &preLow, &postHigh, &postLow };
    // "Smash" 0 gives the compressor no side chain at all, so the ladder
    // rests there with its state at zero, and starts from that state at the
    // first sample where "Smash" leaves 0: the same sample wherever blocks
    // end, and no work to catch up.
    const bool ladderRests = ! scaleGliding && steadyScale == 0.0f;

    if (ladderRests)
        sideChainFilter.reset();

    SideChainLadder::Run ladder (sideChainFilter);

    // The reduction of every sample, as the compressor's block operations
    // keep it (only the compressor with the new setting is read while two
    // run), summed over the whole chunk however it is cut.
    float peak = fet.reductionPeak;
    float total = 0.0f;

    const auto segment = [&] (auto ramping, auto resting, size_t from, size_t to)
    {
        constexpr bool r = decltype (ramping)::value;
        constexpr bool rests = decltype (resting)::value;

        for (size_t i = from; i < to; ++i)
        {
            const auto inL = left[i];
            const auto inR = right[i];

            const auto scale = scaleGliding ? smashGlide.valueAt (chunkClock + (std::int64_t) i) * Voicing::smashSideChainScale : steadyScale;
            float side = 0.0f;

            if constexpr (! rests)
            {
                if (scale != 0.0f)
                    side = ladder.process<fusedMultiplyAdd> (inL) * scale;
                else
                    ladder.clear();
            }

            auto x = preLow.process<r> (preHigh.process<r> (pairOf (inL, inR)));
            auto l = first (x);
            auto rr = stereo ? second (x) : l;

            if (anyCurve)
            {
                if constexpr (stereo)
                {
                    if (curvesFading)
                    {
                        auto oldL = l, oldR = rr;
                        CharacterCurves::applyPair (oldL, oldR, before.b, before.c, before.d);
                        CharacterCurves::applyPair (l, rr, now.b, now.c, now.d);
                        const auto share = curveFade.next();
                        l = oldL + share * (l - oldL);
                        rr = oldR + share * (rr - oldR);
                    }
                    else
                    {
                        CharacterCurves::applyPair (l, rr, now.b, now.c, now.d);
                    }
                }
                else
                {
                    if (curvesFading)
                    {
                        const auto old = CharacterCurves::apply (l, before.b, before.c, before.d);
                        l = old + curveFade.next() * (CharacterCurves::apply (l, now.b, now.c, now.d) - old);
                    }
                    else
                    {
                        l = CharacterCurves::apply (l, now.b, now.c, now.d);
                    }

                    rr = l;
                }
            }

            // During an "AttacK power" fade the compressor with the old
            // setting runs on the same input, and the two outputs are
            // crossfaded. A compressor without its side chain does not read it.
            if (attackFading)
            {
                auto oldL = l, oldR = rr;
                fadeFet.template processStereo<fusedMultiplyAdd> (oldL, oldR, side);
                fet.template processStereo<fusedMultiplyAdd> (l, rr, side);
                const auto share = attackFade.next();
                l = oldL + share * (l - oldL);
                rr = oldR + share * (rr - oldR);
            }
            else
            {
                fet.template processStereo<fusedMultiplyAdd> (l, rr, side);
            }

            const auto reduction = -fet.stereo.gainReduction;
            peak = Pellam::detail::maxOf (peak, reduction);
            total += reduction;

            x = postLow.process<r> (postHigh.process<r> (pairOf (l, rr)));
            const auto p = phaseFading ? phase * (2.0f * phaseFade.next() - 1.0f) : phase;
            l = first (x) * p;
            rr = second (x) * p;

            if (gainsGliding)
            {
                const auto d = dryHeard ? dryGain.next() : 0.0f;
                const auto w = wetGain.next();
                const auto o = outputGainStage.next();
                l = dryHeard ? ((l * w) + (dryLeft[i] * d)) * o : (l * w) * o;
                rr = dryHeard ? ((rr * w) + (dryRight[i] * d)) * o : (rr * w) * o;
            }
            else if (! unityOut)
            {
                l = dryHeard ? ((l * wetLevel) + (dryLeft[i] * dryLevel)) * outputLevel : (l * wetLevel) * outputLevel;
                rr = dryHeard ? ((rr * wetLevel) + (dryRight[i] * dryLevel)) * outputLevel : (rr * wetLevel) * outputLevel;
            }

            left[i] = l;

            if constexpr (stereo)
                right[i] = rr;
        }
    };

    // Cut where a filter's coefficient ramp reaches a point of the design
    // grid (there it takes its next segment) and, while "Smash" glides, at
    // every point of the grid.
    for (size_t from = 0; from < numSamples;)
    {
        const auto clock = chunkClock + (std::int64_t) from;
        const bool ramping = std::any_of (ramps.begin(), ramps.end(), [] (const CoefficientRamp& c) { return c.isRamping(); });
        auto to = numSamples;

        if (ramping || smashStepping)
            to = (size_t) std::min<std::int64_t> ((std::int64_t) numSamples, (clock / spacing + 1) * spacing - chunkClock);

        if (smashStepping)
        {
            const auto smash = smashAtGrid (clock);
            setCompressor (compressor, smash, attackOn);

            if (attackFading)
                setCompressor (fadeCompressor, smash, ! attackOn);
        }

        if (ramping)
            ladderRests ? segment (std::true_type {}, std::true_type {}, from, to)
                        : segment (std::true_type {}, std::false_type {}, from, to);
        else
            ladderRests ? segment (std::false_type {}, std::true_type {}, from, to)
                        : segment (std::false_type {}, std::false_type {}, from, to);

        const auto end = chunkClock + (std::int64_t) to;

        for (size_t f = 0; f < ramps.size(); ++f)
        {
            if (ramps[f].isRamping() && ramps[f].segmentEnd == end)
            {
                advanceRamp (f, end);
                runs[f]->load();
            }
        }

        from = to;
    }

    fet.reductionPeak = peak;
    fet.reductionSum += (double) total;
}

// Everything runChunk calls is inlined into these: a call per sample would
// cost more than most of the steps it makes, and the compiler's size limits
// would otherwise stop short in a loop this long.
[[gnu::flatten]] void SignalChain::runChunkPlain (float* left, float* right, const float* dryLeft, const float* dryRight, size_t numSamples) noexcept
{
    runChunk<false, true> (left, right, dryLeft, dryRight, numSamples);
}

[[gnu::flatten]] void SignalChain::runMonoChunkPlain (float* samples, const float* dry, size_t numSamples) noexcept
{
    runChunk<false, false> (samples, samples, dry, dry, numSamples);
}

#if PELLAM_FUSED_PATH
// Which loop a stereo chunk on the fused path takes.
SignalChain::StagedKind SignalChain::stagedKind() noexcept
{
    if (! stagedPathAllowed)
        return StagedKind::none;

    const auto spacing = designSpacing();
    const bool moving = smashGlide.isGlidingAt ((sampleClock / spacing) * spacing) || smashGlide.isGlidingAt (sampleClock)
                     || ! Pellam::detail::FetAccess::kernel (compressor).settled
                     || phaseFade.isActive() || curveFade.isActive() || attackFade.isActive()
                     || wetGain.isSmoothing() || outputGainStage.isSmoothing() || dryGain.isSmoothing()
                     || std::any_of (ramps.begin(), ramps.end(), [] (const CoefficientRamp& c) { return c.isRamping(); });

    return moving ? StagedKind::moving : StagedKind::steady;
}

// runChunk's work for stereo chunks, computing the very same operations:
// the chunk in stretches of 16 samples, each passing through five stages.
// The scalar stages are recursions (A: the ladder and the pre filters; C:
// the compressor's envelopes; E: the post filters and gains), the vector
// stages the work between them that does not depend on the sample before
// (B: the curves, the detector's level and the waveshaper's gain; D: the
// reduction's gain). One loop runs A of the next stretch, C of this one and
// E of the one before, so that the processor works on the three recursions
// at once; the vector stages run between those loops. Steady (nothing
// moves) and moving (fades, glides, a compressor that has not settled, the
// AttacK crossfade with two compressors) are separate functions: the checks
// a moving chunk needs cost a steady one about half again its time.
// Not inlined into runChunkFused: the general loop beside it then kept fewer
// of its values in registers and its chunks took up to a sixth longer.
// Lambdas are functions of their own: they need the target too, and are
// forced inline (a call in the loop would cost it its registers).
 #define PELLAM_VECTOR_LAMBDA __attribute__ ((target ("avx2,fma"), always_inline))

template <bool moving>
__attribute__ ((target ("avx2,fma"), noinline)) void SignalChain::runStagedChunk (float* left, float* right, const float* dryLeft, const float* dryRight, size_t numSamples) noexcept
{
    namespace Vector = Pellam::detail::Vector;
    using Pellam::detail::FetAccess;

    if (numSamples == 0)
        return;

    auto& fet = FetAccess::kernel (compressor);
    auto& detector = fet.stereo;

    const auto phase = phaseInverted ? -1.0f : 1.0f;
    const auto now = curves, before = curvesBefore;
    const auto chunkClock = sampleClock;
    const auto spacing = designSpacing();

    // While "Smash" glides, the compressor is set anew at every point of the
    // design grid and the side chain's share follows sample by sample; the
    // compressor's own gains glide after each change (it is not settled).
    const bool smashStepping = moving && smashGlide.isGlidingAt ((chunkClock / spacing) * spacing);
    const bool scaleGliding = moving && smashGlide.isGlidingAt (chunkClock);
    const bool attackFading = moving && attackFade.isActive();
    const auto sideScale = smashGlide.getTarget() * Voicing::smashSideChainScale;
    const bool ladderRests = ! scaleGliding && sideScale == 0.0f;
    const bool dryHeard = dryLeft != nullptr;
    const auto wetLevel = wetGain.getGainLinear(), outputLevel = outputGainStage.getGainLinear(), dryLevel = dryGain.getGainLinear();

    // What moves, as runChunk's loop moves it: the fades' shares and the
    // gains' glides sample by sample, the cut-offs' coefficients a step per
    // sample and a new segment at each point of the design grid.
    const bool phaseFading = moving && phaseFade.isActive();
    const bool curvesFading = moving && curveFade.isActive();
    const bool gainsGliding = moving && (wetGain.isSmoothing() || outputGainStage.isSmoothing() || dryGain.isSmoothing());
    const bool ramping = moving && std::any_of (ramps.begin(), ramps.end(), [] (const CoefficientRamp& c) { return c.isRamping(); });
    const bool unityOut = ! gainsGliding && ! dryHeard && wetLevel == 1.0f && outputLevel == 1.0f;

    FirstOrderPairRun preHigh (preHighCutFilters, ramps[0], true), preLow (preLowCutFilters, ramps[1], true);
    FirstOrderPairRun postHigh (postHighCutFilters, ramps[2], true), postLow (postLowCutFilters, ramps[3], true);

    // The pre filters move in stage A, the post filters in stage E, each at
    // its own place in the chunk.
    const auto nextSegmentEnd = [this] (size_t f)
    {
        const auto end = [this] (size_t g) { return ramps[g].isRamping() ? ramps[g].segmentEnd : std::numeric_limits<std::int64_t>::max(); };
        return std::min (end (f), end (f + 1));
    };

    auto preSegmentEnd = nextSegmentEnd (0), postSegmentEnd = nextSegmentEnd (2);

    if (ladderRests)
        sideChainFilter.reset();

    SideChainLadder::Run ladder (sideChainFilter);

    // A compressor's step (FetKernel::processStereo), its recursions in
    // local copies written back at the end. Two run while "AttacK power"
    // fades: the compressor and, with the old setting, fadeCompressor.
    struct Unit
    {
        explicit Unit (Pellam::Compressor::Fet<float>& c, bool mayMove, bool stepping) noexcept
            : compressor (c),
              fet (FetAccess::kernel (c)),
              moves (mayMove && (stepping || ! fet.settled)),
              input (fet.inputGain.target),
              output (fet.outputGain.target),
              meanScale (input * 0.5f),
              levelScale (fet.levelScale),
              sideChainOn (fet.stereo.sideChainEnabled),
              slope (fet.stereo.slope),
              saturationShare (fet.stereo.saturationShare)
        {
        }

        Pellam::Compressor::Fet<float>& compressor;
        Pellam::detail::FetKernel<float>& fet;
        const bool moves; // not settled, or set anew while "Smash" glides
        const float input, output, meanScale;
        const decltype (fet.levelScale) levelScale;
        const bool sideChainOn;
        const float slope, saturationShare;
    };

    Unit unit (compressor, moving, smashStepping);

    // Only while it is heard: the old setting's compressor is not touched
    // otherwise (its memory would be a cache miss in every steady chunk).
    std::optional<Unit> fadeUnit;

    if (attackFading)
        fadeUnit.emplace (fadeCompressor, true, smashStepping);

    // Each compressor's three recursions, as plain local values (the
    // compiler keeps them in registers through the scalar loop), written
    // back at the end.
    auto envelope = detector.ballistics;
    auto amount = detector.amountSmoother;
    auto saturation = detector.saturator.ballistics;
    float lastEnvelope = -detector.gainReduction;
    const auto& fadeDetector = attackFading ? fadeUnit->fet.stereo : detector;
    auto fadeEnvelope = fadeDetector.ballistics;
    auto fadeAmount = fadeDetector.amountSmoother;
    auto fadeSaturation = fadeDetector.saturator.ballistics;
    float fadeLastEnvelope = -fadeDetector.gainReduction;
    const auto floorDb = detector.floorDb;
    auto peak = fet.reductionPeak;
    float total = 0.0f;

    constexpr size_t stretch = 16;

    // A compressor's values in a stretch: its input and output (l, r), its
    // detector's target, waveshaper gain, envelopes, and while it moves its
    // step's values at each sample (see planUnit).
    struct UnitStage
    {
        alignas (32) float l[stretch], r[stretch], target[stretch], shaperGain[stretch];
        alignas (32) float envelope[stretch], amount[stretch], factor[stretch];
        alignas (32) float inputGain[stretch], outputGain[stretch], sideGain[stretch], slope[stretch];
        alignas (32) float levelFloor[stretch], levelOffset[stretch], meanScale[stretch];
        alignas (32) std::int32_t unsettled[stretch];
    };

    struct Stage
    {
        alignas (32) float l[stretch], r[stretch], side[stretch], phaseFactor[stretch];
        size_t start = 0, count = 0;

        // The side chain's share while "Smash" glides, the new compressor's
        // share while "AttacK power" fades.
        alignas (32) float sideScale[stretch], attackShare[stretch];

        // The compressor's, and while "AttacK power" fades the old one's.
        UnitStage units[moving ? 2 : 1];

        // Where a pair of cut-off filters takes its next segment: after
        // sample `after` of the stretch, the coefficients (and their steps)
        // of each filter that moved. At most two per stretch (the grid's
        // points are 8 or more samples apart).
        struct Crossing
        {
            size_t after = 0;
            bool moved[2] {};
            CoefficientRamp::Values now[2] {}, step[2] {};
        };

        Crossing pre[2], post[2];
        size_t numPre = 0, numPost = 0;
        size_t nextPre = 0, nextPost = 0;
    };

    // The segments a pair of filters (0: pre, 2: post) begins within a
    // stretch, designed before the stretch runs so that the loops through
    // the samples make no calls (each would cost the loop its registers).
    const auto planCrossings = [this, &nextSegmentEnd, chunkClock] (size_t f, std::int64_t& segmentEnd, size_t start, size_t count,
                                                                  typename Stage::Crossing* crossings, size_t& numCrossings)
    {
        numCrossings = 0;
        const auto stretchEnd = chunkClock + (std::int64_t) (start + count);

        while (segmentEnd <= stretchEnd)
        {
            auto& c = crossings[numCrossings++];
            c.after = (size_t) (segmentEnd - 1 - chunkClock) - start;

            for (size_t g = 0; g < 2; ++g)
            {
                c.moved[g] = ramps[f + g].isRamping() && ramps[f + g].segmentEnd == segmentEnd;

                if (c.moved[g])
                {
                    advanceRamp (f + g, segmentEnd);
                    c.now[g] = ramps[f + g].now;
                    c.step[g] = ramps[f + g].step;
                }
            }

            segmentEnd = nextSegmentEnd (f);
        }
    };

    const auto cross = [] (typename Stage::Crossing& c, FirstOrderPairRun& high, FirstOrderPairRun& low) PELLAM_VECTOR_LAMBDA
    {
        if (c.moved[0])
            high.load (c.now[0], c.step[0]);

        if (c.moved[1])
            low.load (c.now[1], c.step[1]);
    };

    Stage stages[3];
    const auto numStretches = (numSamples + stretch - 1) / stretch;

    const auto stageA = [&] (Stage& st, size_t k) PELLAM_VECTOR_LAMBDA
    {
        const auto i = st.start + k;
        const auto inL = left[i];
        float side = 0.0f;

        if (scaleGliding)
        {
            if (st.sideScale[k] != 0.0f)
                side = ladder.process<true> (inL) * st.sideScale[k];
            else
                ladder.clear();
        }
        else if (! ladderRests)
        {
            side = ladder.process<true> (inL) * sideScale;
        }

        const auto in = pairOf (inL, right[i]);
        const auto x = ramping ? preLow.process<true> (preHigh.process<true> (in)) : preLow.process<false> (preHigh.process<false> (in));
        st.l[k] = first (x);
        st.r[k] = second (x);
        st.side[k] = side;

        if constexpr (moving)
        {
            if (st.nextPre < st.numPre && st.pre[st.nextPre].after == k)
                cross (st.pre[st.nextPre++], preHigh, preLow);
        }
    };

    const auto curve = [] (__m128 x, float drive, float level) PELLAM_VECTOR_LAMBDA
    {
        const auto shaped = _mm_mul_ps (_mm_set1_ps (CharacterCurves::twoOverPi), Vector::atan (_mm_mul_ps (_mm_set1_ps (drive), x)));
        return level == 1.0f ? shaped : _mm_mul_ps (_mm_set1_ps (level), shaped);
    };

    const auto applyCurves = [&curve] (__m128& l, __m128& r, Curves c) PELLAM_VECTOR_LAMBDA
    {
        if (c.b) { l = curve (l, 2.0f, 1.0f); r = curve (r, 2.0f, 1.0f); }
        if (c.c) { l = curve (l, 5.0f, 0.5f); r = curve (r, 5.0f, 0.5f); }
        if (c.d) { l = curve (l, 10.0f, 0.5f); r = curve (r, 10.0f, 0.5f); }
    };

    // A compressor's step while it moves (FetKernel::processStereo's
    // general path while it is not settled, its settled path once it is),
    // sample by sample in order before the stretch's stage B: its gains'
    // and ratio's smoothers, and at each point of the design grid while
    // "Smash" glides, its new setting.
    const auto planUnit = [&] (Unit& u, UnitStage& us, const Stage& st, bool attack)
    {
        auto& f = u.fet;
        auto& d = f.stereo;

        for (size_t k = 0; k < st.count; ++k)
        {
            const auto clock = chunkClock + (std::int64_t) (st.start + k);

            if (smashStepping && (clock == chunkClock || clock % spacing == 0))
                setCompressor (u.compressor, smashAtGrid (clock), attack);

            if (f.settled)
            {
                us.unsettled[k] = 0;
                us.sideGain[k] = 1.0f;
                us.inputGain[k] = f.inputGain.target;
                us.outputGain[k] = f.outputGain.target;
                us.slope[k] = d.slope;
                us.levelFloor[k] = f.levelScale.floor;
                us.levelOffset[k] = f.levelScale.decibels;
                us.meanScale[k] = f.inputGain.target * 0.5f;
            }
            else
            {
                us.unsettled[k] = -1;
                us.sideGain[k] = u.sideChainOn ? f.sideChainGain.smoother.template process<true> (f.sideChainGain.target) : 1.0f;
                us.inputGain[k] = f.inputGain.smoother.template process<true> (f.inputGain.target);
                us.slope[k] = d.slopeFor (d.ratioSmoother.template process<true> (d.ratio));
                us.outputGain[k] = f.outputGain.smoother.template process<true> (f.outputGain.target);
                us.levelFloor[k] = d.floorLinear;
                us.levelOffset[k] = 0.0f;
                us.meanScale[k] = 0.0f;
                f.updateSettled();
            }
        }
    };

    const auto levelOf = [floorDb] (__m128 magnitude, __m128 floor, __m128 offset) PELLAM_VECTOR_LAMBDA
    {
        // From the floor up a level in dB; below it the floor; NaN stays.
        auto level = _mm_blendv_ps (magnitude, _mm_set1_ps (floorDb), _mm_cmp_ps (magnitude, floor, _CMP_LT_OQ));
        return _mm_blendv_ps (level, Vector::decibelsOfNormal (magnitude, offset), _mm_cmp_ps (magnitude, floor, _CMP_GE_OQ));
    };

    // A compressor's detector, four samples from k of the curves' output:
    // its target, waveshaper gain and input (after its input gain).
    const auto detect = [&] (const Unit& u, UnitStage& us, const Stage& st, __m128 l, __m128 r, size_t k) PELLAM_VECTOR_LAMBDA
    {
        const auto sum = _mm_add_ps (Vector::absolute (l), Vector::absolute (r));

        if (u.moves)
        {
            // Settled samples as below, with their own values; the others
            // with the input gain applied before the detector.
            const auto gain = _mm_load_ps (us.inputGain + k);
            const auto unsettled = _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (us.unsettled + k)));
            l = _mm_mul_ps (l, gain);
            r = _mm_mul_ps (r, gain);
            const auto movingMean = _mm_mul_ps (_mm_add_ps (Vector::absolute (l), Vector::absolute (r)), _mm_set1_ps (0.5f));
            const auto mean = _mm_blendv_ps (_mm_mul_ps (sum, _mm_load_ps (us.meanScale + k)), movingMean, unsettled);
            const auto side = _mm_load_ps (st.side + k);
            const auto magnitude = u.sideChainOn ? Vector::absolute (_mm_blendv_ps (side, _mm_mul_ps (side, _mm_load_ps (us.sideGain + k)), unsettled))
                                                 : _mm_blendv_ps (sum, movingMean, unsettled);
            const auto level = levelOf (magnitude, _mm_load_ps (us.levelFloor + k), _mm_load_ps (us.levelOffset + k));
            const auto overshoot = _mm_mul_ps (_mm_sub_ps (level, _mm_set1_ps (detector.threshold)), _mm_load_ps (us.slope + k));
            _mm_store_ps (us.target + k, _mm_max_ps (_mm_setzero_ps(), overshoot));
            _mm_store_ps (us.shaperGain + k, Vector::tanhOverX (mean));
            _mm_store_ps (us.l + k, l);
            _mm_store_ps (us.r + k, r);
            return;
        }

        const auto mean = _mm_mul_ps (sum, _mm_set1_ps (u.meanScale));
        const auto magnitude = u.sideChainOn ? Vector::absolute (_mm_load_ps (st.side + k)) : sum;
        const auto level = levelOf (magnitude, _mm_set1_ps (u.levelScale.floor), _mm_set1_ps (u.levelScale.decibels));

        const auto overshoot = _mm_mul_ps (_mm_sub_ps (level, _mm_set1_ps (detector.threshold)), _mm_set1_ps (u.slope));
        _mm_store_ps (us.target + k, _mm_max_ps (_mm_setzero_ps(), overshoot));
        _mm_store_ps (us.shaperGain + k, Vector::tanhOverX (mean));
        _mm_store_ps (us.l + k, _mm_mul_ps (l, _mm_set1_ps (u.input)));
        _mm_store_ps (us.r + k, _mm_mul_ps (r, _mm_set1_ps (u.input)));
    };

    const auto stageB = [&] (Stage& st) PELLAM_VECTOR_LAMBDA
    {
        alignas (32) float curveShare[stretch];

        if constexpr (moving)
        {
            // In the general loop's order: the compressor, then the old one.
            if (unit.moves)
                planUnit (unit, st.units[0], st, attackOn);

            if (attackFading)
            {
                if (fadeUnit->moves)
                    planUnit (*fadeUnit, st.units[1], st, ! attackOn);

                for (size_t k = 0; k < st.count; ++k)
                    st.attackShare[k] = attackFade.next();
            }
        }

        if (curvesFading)
            for (size_t k = 0; k < st.count; ++k)
                curveShare[k] = curveFade.next();

        for (size_t k = 0; k < stretch; k += 4)
        {
            auto l = _mm_load_ps (st.l + k);
            auto r = _mm_load_ps (st.r + k);

            // CharacterCurves::applyPair; while the curves fade, the old
            // ones' output and the new ones' mixed by the fade's share.
            const auto oldL = l, oldR = r;
            applyCurves (l, r, now);

            if (curvesFading)
            {
                auto beforeL = oldL, beforeR = oldR;
                applyCurves (beforeL, beforeR, before);
                const auto share = _mm_load_ps (curveShare + k);
                l = _mm_add_ps (beforeL, _mm_mul_ps (share, _mm_sub_ps (l, beforeL)));
                r = _mm_add_ps (beforeR, _mm_mul_ps (share, _mm_sub_ps (r, beforeR)));
            }

            detect (unit, st.units[0], st, l, r, k);

            if constexpr (moving)
            {
                if (attackFading)
                    detect (*fadeUnit, st.units[1], st, l, r, k);
            }
        }
    };

    const auto stepUnit = [&] (const Unit& u, UnitStage& us, size_t k, auto& env, auto& amt, auto& sat, float& last) PELLAM_VECTOR_LAMBDA
    {
        const auto e = env.template process<true> (us.target[k]);
        us.envelope[k] = e;
        last = e;
        const auto share = Pellam::detail::minOf (e, detector.saturationRangeDb) * u.saturationShare;
        us.amount[k] = amt.template process<true> (share);
        us.factor[k] = sat.template process<true> (us.shaperGain[k]);
        return e;
    };

    const auto stageC = [&] (Stage& st, size_t k) PELLAM_VECTOR_LAMBDA
    {
        // The reduction read is the compressor's with the new setting.
        const auto e = stepUnit (unit, st.units[0], k, envelope, amount, saturation, lastEnvelope);
        peak = Pellam::detail::maxOf (peak, e);
        total += e;

        if constexpr (moving)
        {
            if (attackFading)
                stepUnit (*fadeUnit, st.units[1], k, fadeEnvelope, fadeAmount, fadeSaturation, fadeLastEnvelope);
        }
    };

    // A compressor's output, four samples from k.
    const auto outputOf = [&] (const Unit& u, UnitStage& us, size_t k, __m128& l, __m128& r) PELLAM_VECTOR_LAMBDA
    {
        const auto weight = _mm_sqrt_ps (_mm_load_ps (us.amount + k));
        const auto mix = _mm_fmadd_ps (weight, _mm_load_ps (us.factor + k), _mm_sub_ps (_mm_set1_ps (1.0f), weight));
        const auto gain = _mm_mul_ps (mix, Vector::gainOfReduction (_mm_load_ps (us.envelope + k)));
        const auto out = u.moves ? _mm_load_ps (us.outputGain + k) : _mm_set1_ps (u.output);
        l = _mm_mul_ps (_mm_mul_ps (_mm_load_ps (us.l + k), gain), out);
        r = _mm_mul_ps (_mm_mul_ps (_mm_load_ps (us.r + k), gain), out);
    };

    const auto stageD = [&] (Stage& st) PELLAM_VECTOR_LAMBDA
    {
        for (size_t k = 0; k < stretch; k += 4)
        {
            __m128 l, r;
            outputOf (unit, st.units[0], k, l, r);

            if constexpr (moving)
            {
                // While "AttacK power" fades, the old setting's output and
                // the new one's mixed by the fade's share.
                if (attackFading)
                {
                    __m128 oldL, oldR;
                    outputOf (*fadeUnit, st.units[1], k, oldL, oldR);
                    const auto share = _mm_load_ps (st.attackShare + k);
                    l = _mm_add_ps (oldL, _mm_mul_ps (share, _mm_sub_ps (l, oldL)));
                    r = _mm_add_ps (oldR, _mm_mul_ps (share, _mm_sub_ps (r, oldR)));
                }
            }

            _mm_store_ps (st.l + k, l);
            _mm_store_ps (st.r + k, r);
        }
    };

    const auto stageE = [&] (Stage& st, size_t k) PELLAM_VECTOR_LAMBDA
    {
        const auto i = st.start + k;
        const auto in = pairOf (st.l[k], st.r[k]);
        const auto x = ramping ? postLow.process<true> (postHigh.process<true> (in)) : postLow.process<false> (postHigh.process<false> (in));
        const auto p = phaseFading ? st.phaseFactor[k] : phase;
        auto l = first (x) * p;
        auto r = second (x) * p;

        if constexpr (moving)
        {
            if (st.nextPost < st.numPost && st.post[st.nextPost].after == k)
                cross (st.post[st.nextPost++], postHigh, postLow);
        }

        if (gainsGliding)
        {
            const auto d = dryHeard ? dryGain.next() : 0.0f;
            const auto w = wetGain.next();
            const auto o = outputGainStage.next();
            l = dryHeard ? ((l * w) + (dryLeft[i] * d)) * o : (l * w) * o;
            r = dryHeard ? ((r * w) + (dryRight[i] * d)) * o : (r * w) * o;
        }
        else if (! unityOut)
        {
            l = dryHeard ? ((l * wetLevel) + (dryLeft[i] * dryLevel)) * outputLevel : (l * wetLevel) * outputLevel;
            r = dryHeard ? ((r * wetLevel) + (dryRight[i] * dryLevel)) * outputLevel : (r * wetLevel) * outputLevel;
        }

        left[i] = l;
        right[i] = r;
    };

    const auto place = [&] (size_t j) -> Stage&
    {
        auto& st = stages[j % 3];
        st.start = j * stretch;
        st.count = std::min (stretch, numSamples - st.start);

        if constexpr (moving)
        {
            if (scaleGliding)
                for (size_t k = 0; k < st.count; ++k)
                    st.sideScale[k] = smashGlide.valueAt (chunkClock + (std::int64_t) (st.start + k)) * Voicing::smashSideChainScale;

            st.nextPre = 0;

            if (ramping)
                planCrossings (0, preSegmentEnd, st.start, st.count, st.pre, st.numPre);
            else
                st.numPre = 0;
        }

        return st;
    };

    // Before a stretch's stage E: the post filters' segments and the phase
    // fade's factors.
    const auto planE = [&] (Stage& st)
    {
        if constexpr (moving)
        {
            st.nextPost = 0;

            if (ramping)
                planCrossings (2, postSegmentEnd, st.start, st.count, st.post, st.numPost);
            else
                st.numPost = 0;

            if (phaseFading)
                for (size_t k = 0; k < st.count; ++k)
                    st.phaseFactor[k] = phase * (2.0f * phaseFade.next() - 1.0f);
        }
    };

    {
        auto& first = place (0);

        for (size_t k = 0; k < first.count; ++k)
            stageA (first, k);

        stageB (first);
    }

    for (size_t j = 0; j < numStretches; ++j)
    {
        auto& current = stages[j % 3];
        Stage* const next = j + 1 < numStretches ? &place (j + 1) : nullptr;
        Stage* const previous = j > 0 ? &stages[(j + 2) % 3] : nullptr;
        const auto countA = next != nullptr ? next->count : 0;
        const auto countE = previous != nullptr ? previous->count : 0;
        const auto count = std::max ({ countA, current.count, countE });

        if (previous != nullptr)
            planE (*previous);

        for (size_t k = 0; k < count; ++k)
        {
            if (k < countA)
                stageA (*next, k);

            if (k < current.count)
                stageC (current, k);

            if (k < countE)
                stageE (*previous, k);
        }

        if (next != nullptr)
            stageB (*next);

        stageD (current);
    }

    {
        auto& last = stages[(numStretches - 1) % 3];
        planE (last);

        for (size_t k = 0; k < last.count; ++k)
            stageE (last, k);
    }

    detector.ballistics = envelope;
    detector.amountSmoother = amount;
    detector.saturator.ballistics = saturation;
    detector.gainReduction = -lastEnvelope;

    if (fadeUnit.has_value())
    {
        auto& old = fadeUnit->fet.stereo;
        old.ballistics = fadeEnvelope;
        old.amountSmoother = fadeAmount;
        old.saturator.ballistics = fadeSaturation;
        old.gainReduction = -fadeLastEnvelope;
    }

    fet.reductionPeak = peak;
    fet.reductionSum += (double) total;
}

// The compressor's fused multiply-add path, where the processor has it (as
// the compressor's block operations choose it); everything else computes
// what it computes without, rounded step by step (-ffp-contract=off).
[[gnu::target ("avx2,fma"), gnu::flatten]] void SignalChain::runChunkFused (float* left, float* right, const float* dryLeft, const float* dryRight, size_t numSamples) noexcept
{
    switch (stagedKind())
    {
        case StagedKind::steady:
            ++pathCounts.steady;
            runStagedChunk<false> (left, right, dryLeft, dryRight, numSamples);
            break;
        case StagedKind::moving:
            ++pathCounts.moving;
            runStagedChunk<true> (left, right, dryLeft, dryRight, numSamples);
            break;
        case StagedKind::none:
            ++pathCounts.general;
            runChunk<true, true> (left, right, dryLeft, dryRight, numSamples);
            break;
    }
}

[[gnu::target ("avx2,fma"), gnu::flatten]] void SignalChain::runMonoChunkFused (float* samples, const float* dry, size_t numSamples) noexcept
{
    runChunk<true, false> (samples, samples, dry, dry, numSamples);
}
#endif
