#include "PluginProcessor.h"

#include "ParameterIds.h"
#include "PluginEditor.h"
#include "PresetBox.h"

//==============================================================================
GuipluginAudioProcessor::GuipluginAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    auto layout = generateLayout();
    valueTreeState = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, juce::Identifier ("QuillonV2"), std::move (layout));

    const auto presetFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                  .getChildFile ("Brightfold/Presets/QuillonV2/");
    presetManager = std::make_unique<ProcessorPresetManager> (*this, *valueTreeState, presetFolder);
}

GuipluginAudioProcessor::~GuipluginAudioProcessor() = default;

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout GuipluginAudioProcessor::generateLayout()
{
    using namespace ParameterIds;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto addFloat = [&layout] (const char* id, const char* name, float start, float end,
                                     float interval, float skew, float defaultValue, const char* label)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (id, 0), name,
                                                                 juce::NormalisableRange<float> (start, end, interval, skew, false),
                                                                 defaultValue, label,
                                                                 juce::AudioProcessorParameter::genericParameter,
                                                                 nullptr, nullptr));
    };

    const auto addBool = [&layout] (const char* id, const char* name, bool defaultValue, const char* label)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID (id, 0), name, defaultValue, label,
                                                                nullptr, nullptr));
    };

    addFloat (crust,       "Crust",        -24.0f, 10.0f,    0.1f,    1.0f, 0.0f,     "Knob1");
    addFloat (smash,       "Smash",        0.0f,   25.0f,    0.0001f, 1.0f, 0.0f,     "Knob2");
    addFloat (preLowCut,   "Pre LoCut",    20.0f,  200.0f,   0.1f,    1.0f, 20.0f,    "Knob3");
    addFloat (preHighCut,  "Pre HiCut",    10000.0f, 20000.0f, 0.1f,  1.0f, 20000.0f, "Knob4");
    addFloat (postLowCut,  "Post LoCut",   20.0f,  20000.0f, 0.1f,    0.2f, 20.0f,    "Knob5");
    addFloat (postHighCut, "Post HighCut", 20.0f,  20000.0f, 0.1f,    0.2f, 20000.0f, "Knob6");
    addFloat (dryWet,      "Dry/Wet",      0.0f,   100.0f,   0.1f,    1.0f, 100.0f,   "Knob7");
    addFloat (outputGain,  "Output Gain",  -81.0f, 0.0f,     0.1f,    1.0f, -10.0f,   "Knob8");

    addBool (attackPower, "AttacK Power", true,  "Attack Power");
    addBool (mainPower,   "Main Power",   true,  "poweR Power");
    addBool (phasePower,  "Phase on/off", false, "phasE Power");
    addBool (typeA,       "Type I ",      true,  "TypeA Power");
    addBool (typeB,       "Type II ",     false, "TypeB Power");
    addBool (typeC,       "Type III ",    false, "TypeC Power");
    addBool (typeD,       "Type IV ",     false, "TypeD Power");

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID (oversampling, 0), "OverSampling",
                                                              oversamplingChoices, 0, "Oversampling Factor"));
    return layout;
}

//==============================================================================
const juce::String GuipluginAudioProcessor::getName() const { return "QuillonV2"; }

double GuipluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool GuipluginAudioProcessor::acceptsMidi() const { return false; }
bool GuipluginAudioProcessor::producesMidi() const { return false; }
bool GuipluginAudioProcessor::isMidiEffect() const { return false; }

int GuipluginAudioProcessor::getNumPrograms() { return 1; }
int GuipluginAudioProcessor::getCurrentProgram() { return 0; }
void GuipluginAudioProcessor::setCurrentProgram (int) {}
const juce::String GuipluginAudioProcessor::getProgramName (int) { return {}; }
void GuipluginAudioProcessor::changeProgramName (int, const juce::String&) {}

bool GuipluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
#include <PellamInternal.h> // the compressor library's fast atan, for the character curves

namespace
{
constexpr int maxOversamplingIndex = 3;

// Longest stretch handed to the chain at once: keeps the gain stages' stack
// scratch small (they use alloca for one block of ramp values).
constexpr int maxChunkSamples = 1024;

// Single-precision 2/pi of the character curves.
constexpr float twoOverPi = 0.63661975f;

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int numChannels, int index, int maxBlock)
{
    auto os = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) numChannels, (size_t) index,
                                                                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                true, false);
    os->initProcessing ((size_t) maxBlock);
    return os;
}

bool isOn (juce::AudioProcessorValueTreeState& state, const char* id)
{
    return state.getRawParameterValue (id)->load() != 0.0f;
}

float valueOf (juce::AudioProcessorValueTreeState& state, const char* id)
{
    return state.getRawParameterValue (id)->load();
}

// A first-order filter run from local copies of its coefficients and state
// for a stretch of samples, with the same arithmetic as
// juce::dsp::IIR::Filter::processSample: output = b0 x + s, s = b1 x - a1 output.
// Keeping the state in a register lets the eight filters of the chain
// overlap instead of waiting on memory and calls, sample after sample.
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

// The character curves, inlined into the per-sample loop (the switches are
// the same for a whole block, so their tests predict perfectly). The
// library's atan is within 2 ulp of std::atan at a fraction of its cost.
[[gnu::always_inline]] inline float characterCurves (float x, bool typeB, bool typeC, bool typeD) noexcept
{
    using Pellam::detail::FastMath::atan;

    if (typeB) x = twoOverPi * atan (2.0f * x);
    if (typeC) x = 0.5f * (twoOverPi * atan (5.0f * x));
    if (typeD) x = 0.5f * (twoOverPi * atan (10.0f * x));
    return x;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        float sum = 0.0f;

        // A NaN or an infinity anywhere makes the sum of zeros non-finite.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += x[i] * 0.0f;

        if (sum != 0.0f)
            return false;
    }

    return true;
}
} // namespace

float GuipluginAudioProcessor::applyCharacterCurves (float x, bool typeB, bool typeC, bool typeD)
{
    return characterCurves (x, typeB, typeC, typeD);
}

float GuipluginAudioProcessor::needlePositionFor (float gainReductionDb)
{
    const double x = std::pow (10.0, ((double) gainReductionDb - 2.15) / 20.0);
    const auto y = (float) (0.000265126 + 0.3941142 * x + 1.47376 * x * x - 2.784559 * std::pow (x, 3.0)
                            + 3.744436 * std::pow (x, 4.0) - 1.828593 * std::pow (x, 5.0));

    // A NaN passes through unchanged; the film strip limits the frame.
    return y < 0.0f ? 0.0f : std::min (y, 1.0f);
}

//==============================================================================
void GuipluginAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    hostSampleRate = sampleRate;
    preparedBlockSize = std::max (1, samplesPerBlock);
    const auto numChannels = std::max (1, getTotalNumOutputChannels());
    const auto chunk = std::min (preparedBlockSize, maxChunkSamples);

    for (int index = 0; index <= maxOversamplingIndex; ++index)
    {
        auto& set = oversamplerSets[(size_t) index];
        set.wet = makeOversampler (numChannels, index, chunk);
        set.dry = makeOversampler (numChannels, index, chunk);
    }

    // Enough history for the longest latency of any choice.
    int maxLatency = 0;

    for (auto& set : oversamplerSets)
        maxLatency = std::max (maxLatency, (int) set.wet->getLatencyInSamples());

    sideChainScratch.setSize (1, chunk * (1 << maxOversamplingIndex));

    latencyHistory.setSize (numChannels, maxLatency + 1);
    latencyHistory.clear();
    latencyHistoryPos = 0;

    for (auto* filters : { &preHighCutFilters, &preLowCutFilters, &postHighCutFilters, &postLowCutFilters })
        for (auto& f : *filters)
            f.reset();

    // Playback starts from a clean compressor, so a bounce sounds the same
    // whatever played before it.
    compressor.reset();
    compressor.setAttack (Pellam::Compressor::Fet<float>::Attack800us);
    compressor.setRatio (Pellam::Compressor::Fet<float>::RatioAll);
    compressor.setRelease (Pellam::Compressor::Fet<float>::Release50ms);
    compressor.setInput (0.0f);

    // Settings first: prepare snaps the filter's smoothed cut-off and
    // resonance to them instead of gliding from the framework's defaults.
    sideChainFilter.setMode (juce::dsp::LadderFilter<float>::Mode::HPF24);
    sideChainFilter.setCutoffFrequencyHz (40.0f);
    sideChainFilter.setResonance (0.1f);
    sideChainFilter.prepare ({ sampleRate, (juce::uint32) chunk, (juce::uint32) numChannels });

    for (auto* gain : { &driveGain, &outputGainStage, &dryGain, &wetGain })
        gain->setRampDurationSeconds (0.02);

    oversamplingIndex = -1;
    switchOversampling (juce::jlimit (0, maxOversamplingIndex, juce::roundToInt (valueOf (*valueTreeState, ParameterIds::oversampling))));

    // Start the gain stages at their settings rather than gliding up from
    // silence, which would fade in the first 20 ms of every bounce.
    auto& state = *valueTreeState;
    const auto mix = valueOf (state, ParameterIds::dryWet) / 100.0f;
    driveGain.setGainDecibels (valueOf (state, ParameterIds::crust));
    dryGain.setGainLinear (1.0f - mix);
    wetGain.setGainLinear (mix);
    outputGainStage.setGainDecibels (valueOf (state, ParameterIds::outputGain) + 10.0f);

    for (auto* gain : { &driveGain, &outputGainStage, &dryGain, &wetGain })
        gain->reset();
}

// Makes the oversamplers of one "os" choice current, and brings everything
// whose timing depends on the oversampled rate along: compressor, gain ramps
// and the latency the host compensates. Allocation-free.
void GuipluginAudioProcessor::switchOversampling (int index)
{
    auto& set = oversamplerSets[(size_t) index];
    set.wet->reset();
    set.dry->reset();
    wetOversampler = set.wet.get();
    dryOversampler = set.dry.get();
    oversamplingIndex = index;

    setLatencySamples ((int) wetOversampler->getLatencyInSamples());

    const auto ratio = (double) wetOversampler->getOversamplingFactor();
    const auto fsOS = (float) hostSampleRate * (float) ratio;
    compressor.init (fsOS);

    const auto numChannels = (juce::uint32) std::max (1, getTotalNumOutputChannels());
    const auto chunk = (juce::uint32) std::min (preparedBlockSize, maxChunkSamples);
    driveGain.prepare ({ hostSampleRate, chunk, numChannels });

    for (auto* gain : { &outputGainStage, &dryGain, &wetGain })
        gain->prepare ({ (double) fsOS, chunk * (juce::uint32) ratio, numChannels });
}

void GuipluginAudioProcessor::releaseResources()
{
    for (auto* filters : { &preHighCutFilters, &preLowCutFilters, &postHighCutFilters, &postLowCutFilters })
        for (auto& f : *filters)
            f.reset();

    sideChainFilter.reset();
}

void GuipluginAudioProcessor::clearAllStates()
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

    compressor.reset();
    latencyHistory.clear();
}

// Writes the coefficients of the four first-order designs into the filters'
// own storage (no allocation). Cut-offs stay just below half the oversampled
// rate, where the bilinear design would turn unstable.
void GuipluginAudioProcessor::updateFilters (float preHighCutHz, float preLowCutHz, float postHighCutHz, float postLowCutHz)
{
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto ratio = (double) wetOversampler->getOversamplingFactor();
    const auto fsR = getSampleRate() * ratio;
    const auto limit = (float) fsR * 0.49f;
    const auto clamp = [limit] (float hz) { return std::min (hz, limit); };

    const auto preHigh = Design::makeFirstOrderLowPass (fsR, clamp (preHighCutHz));
    const auto preLow = Design::makeFirstOrderHighPass (fsR, clamp (preLowCutHz));
    const auto postHigh = Design::makeFirstOrderLowPass (fsR, clamp (postHighCutHz));
    const auto postLow = Design::makeFirstOrderHighPass (fsR, clamp (postLowCutHz));

    for (int ch = 0; ch < 2; ++ch)
    {
        *preHighCutFilters[(size_t) ch].coefficients = preHigh;
        *preLowCutFilters[(size_t) ch].coefficients = preLow;
        *postHighCutFilters[(size_t) ch].coefficients = postHigh;
        *postLowCutFilters[(size_t) ch].coefficients = postLow;
    }
}

// Keeps the input's recent past and, when asked, replaces the buffer with the
// input delayed by the reported latency (0 = unchanged).
void GuipluginAudioProcessor::delayByLatency (juce::AudioBuffer<float>& buffer, bool writeOutput)
{
    const auto historySize = latencyHistory.getNumSamples();

    if (historySize == 0)
        return;

    const auto delay = juce::jlimit (0, historySize - 1, getLatencySamples());
    const auto numChannels = std::min (buffer.getNumChannels(), latencyHistory.getNumChannels());
    const auto numSamples = buffer.getNumSamples();
    int pos = latencyHistoryPos;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        auto* h = latencyHistory.getWritePointer (ch);
        pos = latencyHistoryPos;

        for (int i = 0; i < numSamples; ++i)
        {
            h[pos] = x[i];
            int readPos = pos - delay;

            if (readPos < 0)
                readPos += historySize;

            if (writeOutput)
                x[i] = h[readPos];

            if (++pos == historySize)
                pos = 0;
        }
    }

    latencyHistoryPos = pos;
}

void GuipluginAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    delayByLatency (buffer, true);
    publishNeedle (needleRestPosition);
}

void GuipluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    auto& state = *valueTreeState;

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // Not prepared yet: nothing to process with.
    if (wetOversampler == nullptr || buffer.getNumSamples() == 0)
        return;

    const auto index = juce::jlimit (0, maxOversamplingIndex, juce::roundToInt (valueOf (state, ParameterIds::oversampling)));

    if (index != oversamplingIndex)
        switchOversampling (index);

    BlockSettings settings;
    settings.attackOn = isOn (state, ParameterIds::attackPower);
    settings.typeB = isOn (state, ParameterIds::typeB);
    settings.typeC = isOn (state, ParameterIds::typeC);
    settings.typeD = isOn (state, ParameterIds::typeD);

    // Switched off: the input comes out unchanged, only delayed by the
    // latency the host compensates, so toggling never shifts the track.
    if (! isOn (state, ParameterIds::mainPower))
    {
        delayByLatency (buffer, true);
        publishNeedle (needleRestPosition);
        return;
    }

    delayByLatency (buffer, false);

    settings.phase = isOn (state, ParameterIds::phasePower) ? -1.0f : 1.0f;
    driveGain.setGainDecibels (valueOf (state, ParameterIds::crust));
    settings.smash = valueOf (state, ParameterIds::smash);
    compressor.setInput (settings.smash - 1.0f);

    const auto mix = valueOf (state, ParameterIds::dryWet) / 100.0f;
    dryGain.setGainLinear (1.0f - mix);
    wetGain.setGainLinear (mix);

    updateFilters (valueOf (state, ParameterIds::preHighCut), valueOf (state, ParameterIds::preLowCut),
                   valueOf (state, ParameterIds::postHighCut), valueOf (state, ParameterIds::postLowCut));

    sideChainFilter.setMode (juce::dsp::LadderFilter<float>::Mode::HPF24);
    sideChainFilter.setCutoffFrequencyHz (40.0f);
    sideChainFilter.setResonance (0.1f);

    outputGainStage.setGainDecibels (valueOf (state, ParameterIds::outputGain) + 10.0f);

    // The compressor's settings are the same for every sample of a block, so
    // they are made once here rather than before each sample.
    using Fet = Pellam::Compressor::Fet<float>;
    compressor.setAttack (settings.attackOn ? Fet::AttackInstant : Fet::Attack20us);
    compressor.setSideChain (settings.attackOn);
    compressor.setOutput (settings.attackOn ? settings.smash / 1.5f : settings.smash / 12.0f);

    // Hosts may send more than they announced; never hand the oversamplers
    // more than they were prepared for.
    juce::dsp::AudioBlock<float> whole (buffer);
    const auto chunk = (size_t) std::min (preparedBlockSize, maxChunkSamples);

    for (size_t start = 0; start < whole.getNumSamples(); start += chunk)
        processChunk (whole.getSubBlock (start, std::min (chunk, whole.getNumSamples() - start)), settings);

    // One bad sample from the host must not silence the plug-in for good.
    if (! allFinite (buffer))
    {
        buffer.clear();
        clearAllStates();
    }

    publishNeedle (needlePositionFor (compressor.getGainReduction()));
}

void GuipluginAudioProcessor::processChunk (juce::dsp::AudioBlock<float> block, const BlockSettings& settings)
{
    auto dry = dryOversampler->processSamplesUp (block);
    driveGain.process (juce::dsp::ProcessContextReplacing<float> (block));
    auto wet = wetOversampler->processSamplesUp (block);

    const auto numSamples = wet.getNumSamples();
    const auto phase = settings.phase;
    const bool anyCurve = settings.typeB || settings.typeC || settings.typeD;

    const auto curves = [&settings] (float x)
    {
        return characterCurves (x, settings.typeB, settings.typeC, settings.typeD);
    };

    // The chain runs in three loops over the chunk: the side chain, filters
    // and curves before the compressor, the compressor, the filters after it.
    // One loop for everything would make each sample wait for the
    // compressor's long path of the one before; in its own loop that path
    // overlaps from sample to sample. The side chain's ladder filter, whose
    // feedback path is long too, runs one sample at a time beside the short
    // filters (the same calls as over a block), so that their work overlaps.

    // The side chain is the first channel up-sampled: the side-chain
    // oversampler would be built, reset and fed exactly like the wet one, and
    // JUCE runs each channel on its own, so wet channel 0 holds the very same
    // samples before the chain changes them.
    jassert ((int) numSamples <= sideChainScratch.getNumSamples());
    auto* side = sideChainScratch.getWritePointer (0);
    juce::FloatVectorOperations::copy (side, wet.getChannelPointer (0), (int) numSamples);

    const auto sideScale = settings.smash * 0.25f;
    const auto sideChain = [this, sideScale, on = settings.attackOn] (float x)
    {
        float* channel = &x;
        juce::dsp::AudioBlock<float> one (&channel, 1, 1);
        sideChainFilter.process (juce::dsp::ProcessContextReplacing<float> (one));
        return on ? x * sideScale : 0.0f;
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
                side[i] = sideChain (side[i]);
                float l = preLowL.process (preHighL.process (left[i]));
                float r = preLowR.process (preHighR.process (right[i]));

                if (anyCurve)
                {
                    l = curves (l);
                    r = curves (r);
                }

                left[i] = l;
                right[i] = r;
            }
        }

        for (size_t i = 0; i < numSamples; ++i)
            compressor.processStereo (left[i], right[i], side[i]);

        FirstOrderRun postHighL (postHighCutFilters[0]), postHighR (postHighCutFilters[1]);
        FirstOrderRun postLowL (postLowCutFilters[0]), postLowR (postLowCutFilters[1]);

        for (size_t i = 0; i < numSamples; ++i)
        {
            left[i] = postLowL.process (postHighL.process (left[i])) * phase;
            right[i] = postLowR.process (postHighR.process (right[i])) * phase;
        }
    }
    else if (wet.getNumChannels() == 1)
    {
        auto* mono = wet.getChannelPointer (0);

        {
            FirstOrderRun preHigh (preHighCutFilters[0]), preLow (preLowCutFilters[0]);

            for (size_t i = 0; i < numSamples; ++i)
            {
                side[i] = sideChain (side[i]);
                const float x = preLow.process (preHigh.process (mono[i]));
                mono[i] = anyCurve ? curves (x) : x;
            }
        }

        for (size_t i = 0; i < numSamples; ++i)
            compressor.processMono (mono[i], side[i]);

        FirstOrderRun postHigh (postHighCutFilters[0]), postLow (postLowCutFilters[0]);

        for (size_t i = 0; i < numSamples; ++i)
            mono[i] = postLow.process (postHigh.process (mono[i])) * phase;
    }

    dryGain.process (juce::dsp::ProcessContextReplacing<float> (dry));
    wetGain.process (juce::dsp::ProcessContextReplacing<float> (wet));

    const auto common = std::min (dry.getNumSamples(), wet.getNumSamples());

    for (size_t ch = 0; ch < std::min (dry.getNumChannels(), wet.getNumChannels()); ++ch)
        juce::FloatVectorOperations::add (wet.getChannelPointer (ch), dry.getChannelPointer (ch), (int) common);

    outputGainStage.process (juce::dsp::ProcessContextReplacing<float> (wet));
    wetOversampler->processSamplesDown (block);
}

//==============================================================================
juce::AudioProcessorEditor* GuipluginAudioProcessor::createEditor()
{
    return new GuipluginAudioProcessorEditor (*this);
}

bool GuipluginAudioProcessor::hasEditor() const { return true; }

//==============================================================================
void GuipluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts may ask from any thread; the preset manager holds the state's lock.
    presetManager->writeState (destData);
}

void GuipluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    presetManager->restoreState (data, (size_t) sizeInBytes);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GuipluginAudioProcessor();
}
