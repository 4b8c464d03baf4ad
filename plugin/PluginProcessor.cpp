#include "PluginProcessor.h"

#include "LatencyReporter.h"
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

    using namespace ParameterIds;
    const auto raw = [this] (const char* id) { return valueTreeState->getRawParameterValue (id); };
    values = { raw (crust), raw (smash), raw (preLowCut), raw (preHighCut), raw (postLowCut), raw (postHighCut),
               raw (dryWet), raw (outputGain), raw (attackPower), raw (mainPower), raw (phasePower),
               raw (typeB), raw (typeC), raw (typeD), raw (oversampling) };

    LatencyReporter::add (*this, latencyInEffect);
}

GuipluginAudioProcessor::~GuipluginAudioProcessor()
{
    LatencyReporter::remove (*this);
}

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
#include "CharacterCurves.h"

namespace
{
// The gain-reduction needle: its position is a fifth-order polynomial in the
// linear gain of the reduction offset by needleOffsetDb (fitted to the
// meter's scale).
constexpr double needleOffsetDb = 2.15;
constexpr double needlePolynomial[] = { 0.000265126, 0.3941142, 1.47376, -2.784559, 3.744436, -1.828593 };

// Peak and whether every sample is a number, in one pass.
struct BufferLevel
{
    float peak = 0.0f;
    bool finite = true;
};

BufferLevel levelOf (const juce::AudioBuffer<float>& buffer) noexcept
{
    BufferLevel level;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        float sum = 0.0f, peak = 0.0f;

        // A NaN or an infinity anywhere makes the sum of zeros non-finite;
        // the peak ignores a NaN.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            sum += x[i] * 0.0f;
            peak = std::max (peak, std::abs (x[i]));
        }

        level.finite = level.finite && sum == 0.0f;
        level.peak = std::max (level.peak, peak);
    }

    return level;
}

// Whether any sample is beyond the usable range or not a number.
bool holdsUnusableInput (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        int outside = 0;

        // A NaN fails the comparison too.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            outside |= ! (std::abs (x[i]) <= InputLimits::maxUsableSample) ? 1 : 0;

        if (outside != 0)
            return true;
    }

    return false;
}

// Output below this peak (-100 dBFS) counts as silence.
constexpr float audiblePeak = 1.0e-5f;
} // namespace

float GuipluginAudioProcessor::applyCharacterCurves (float x, bool typeB, bool typeC, bool typeD)
{
    return CharacterCurves::apply (x, typeB, typeC, typeD);
}

float GuipluginAudioProcessor::needlePositionFor (float gainReductionDb)
{
    const auto* c = needlePolynomial;
    const double x = std::pow (10.0, ((double) gainReductionDb - needleOffsetDb) / 20.0);
    const auto y = (float) (c[0] + c[1] * x + c[2] * x * x + c[3] * std::pow (x, 3.0)
                            + c[4] * std::pow (x, 4.0) + c[5] * std::pow (x, 5.0));

    // A NaN passes through unchanged; the film strip limits the frame.
    return y < 0.0f ? 0.0f : std::min (y, 1.0f);
}

//==============================================================================
ChainSettings GuipluginAudioProcessor::readSettings() const noexcept
{
    const auto on = [] (const std::atomic<float>* v) { return v->load() != 0.0f; };

    ChainSettings settings;
    settings.crustDb = values.crust->load();
    settings.smash = values.smash->load();
    settings.preLowCutHz = values.preLowCut->load();
    settings.preHighCutHz = values.preHighCut->load();
    settings.postLowCutHz = values.postLowCut->load();
    settings.postHighCutHz = values.postHighCut->load();
    settings.mix = values.dryWet->load() / 100.0f;
    settings.outputGainDb = values.outputGain->load();
    settings.attackOn = on (values.attackPower);
    settings.phaseInverted = on (values.phasePower);
    settings.typeB = on (values.typeB);
    settings.typeC = on (values.typeC);
    settings.typeD = on (values.typeD);
    settings.oversamplingIndex = juce::jlimit (0, SignalChain::maxOversamplingIndex, juce::roundToInt (values.oversampling->load()));
    return settings;
}

void GuipluginAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto numChannels = std::max (1, getTotalNumOutputChannels());
    preparedRate = sampleRate;
    chain.prepare (sampleRate, samplesPerBlock, numChannels, readSettings());
    latencyInEffect.store (chain.getLatencySamples());
    setLatencySamples (chain.getLatencySamples());

    // Enough history for the longest latency of any choice.
    latencyHistory.setSize (numChannels, chain.getMaxLatencySamples() + 1);
    latencyHistory.clear();
    latencyHistoryPos = 0;

    delayedInput.setSize (numChannels, std::max (1, samplesPerBlock));

    chainHeard = values.mainPower->load() != 0.0f;
    powerFade.finish();
    startsFresh = true;

    // A host that prepares again while this instance plays (a latency
    // change) must not cut the sound off hard; anything else starts at full
    // level, as the user's audio begins.
    const auto sinceAudibleMs = juce::Time::getMillisecondCounterHiRes() - lastAudibleMs.load();

    if (! isNonRealtime() && sinceAudibleMs < SwitchFades::restartWindowSeconds * 1000.0)
    {
        outputFade = OutputFade::in;
        outputFadeRamp.start (samplesFor (SwitchFades::startSeconds));
    }
    else
    {
        outputFade = OutputFade::none;
        outputFadeRamp.finish();
    }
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
    chain.reset();
    latencyHistory.clear();
}

// Keeps the input's recent past and, when asked, replaces the buffer with the
// input delayed by the latency in effect (0 = unchanged).
void GuipluginAudioProcessor::delayByLatency (juce::AudioBuffer<float>& buffer, bool writeOutput)
{
    const auto historySize = latencyHistory.getNumSamples();

    if (historySize == 0)
        return;

    const auto delay = juce::jlimit (0, historySize - 1, latencyInEffect.load());
    const auto numChannels = std::min (buffer.getNumChannels(), latencyHistory.getNumChannels());
    const auto numSamples = buffer.getNumSamples();
    int pos = latencyHistoryPos;

    // Only keeping the past: plain copies into the ring.
    if (! writeOutput)
    {
        for (int done = 0; done < numSamples;)
        {
            const auto n = std::min (numSamples - done, historySize - pos);

            for (int ch = 0; ch < numChannels; ++ch)
                latencyHistory.copyFrom (ch, pos, buffer, ch, done, n);

            done += n;
            pos = (pos + n) % historySize;
        }

        latencyHistoryPos = pos;
        return;
    }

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

            x[i] = h[readPos];

            if (++pos == historySize)
                pos = 0;
        }
    }

    latencyHistoryPos = pos;
}

void GuipluginAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void GuipluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

// Switched off or bypassed, the input comes out unchanged, only delayed by the
// latency the host compensates, so toggling never shifts the track. Every
// change between the two, and every "os" change, is a short fade.
void GuipluginAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // Not prepared yet: nothing to process with.
    if (chain.getOversamplingIndex() < 0 || buffer.getNumSamples() == 0)
        return;

    const auto settings = readSettings();
    const auto wantedOversampling = settings.oversamplingIndex;
    const bool chainWanted = ! bypassed && values.mainPower->load() != 0.0f;
    const auto numSamples = buffer.getNumSamples();
    blockReadout = {};
    chainRanThisBlock = false;

    if (startsFresh)
    {
        // The first block after prepareToPlay: nobody heard a state to fade
        // from, so power, bypass and "os" are taken as they are now.
        startsFresh = false;
        chainHeard = chainWanted;
        powerFade.finish();

        if (wantedOversampling != chain.getOversamplingIndex())
        {
            chain.switchOversampling (wantedOversampling);
            latencyInEffect.store (chain.getLatencySamples());
        }
    }

    chainRests = false;

    if (holdsUnusableInput (buffer, std::min (getTotalNumInputChannels(), buffer.getNumChannels())))
    {
        if (chainHeard || powerFade.isActive())
        {
            takeUnusableInput (buffer);
            blockReadout.numSamples = numSamples;
            publishNeedle (needleRestPosition);
            return;
        }

        // Not heard: the input passes as it is, and the chain, which runs
        // unheard, starts again from silence instead of taking it in.
        chain.reset();
        chainRests = true;
    }

    for (int start = 0; start < numSamples;)
    {
        if (outputFade == OutputFade::none && wantedOversampling != chain.getOversamplingIndex())
        {
            outputFade = OutputFade::out;
            outputFadeRamp.start (samplesFor (SwitchFades::oversamplingSeconds));
        }

        if (! powerFade.isActive() && chainWanted != chainHeard)
        {
            // The chain has run unheard all along: it comes back exactly as
            // it would sound had it never been switched off.
            chainHeard = chainWanted;
            powerFade.start (samplesFor (SwitchFades::powerSeconds));
        }

        // The chain keeps the "os" choice it has until the output is silent.
        auto n = std::min (numSamples - start, delayedInput.getNumSamples());

        if (outputFade == OutputFade::out)
            n = std::min (n, outputFadeRamp.getRemaining());

        juce::AudioBuffer<float> stretch (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processStretch (stretch, settings);
        start += n;

        if (outputFade == OutputFade::out && ! outputFadeRamp.isActive())
        {
            chain.switchOversampling (wantedOversampling);
            latencyInEffect.store (chain.getLatencySamples());
            outputFade = OutputFade::in;
            outputFadeRamp.start (samplesFor (SwitchFades::oversamplingSeconds));
        }
    }

    blockReadout.numSamples = numSamples;

    // The chain itself never makes a non-finite sample from usable input;
    // should it, the same way back as after unusable input.
    const auto level = levelOf (buffer);

    if (! level.finite && chainRanThisBlock)
    {
        buffer.clear();
        clearAllStates();
        outputFade = OutputFade::in;
        outputFadeRamp.start (samplesFor (SwitchFades::startSeconds));
    }
    else if (level.peak > audiblePeak)
    {
        lastAudibleMs.store (juce::Time::getMillisecondCounterHiRes());
    }

    // The needle rests as soon as the chain is on its way out.
    if (chainHeard)
        publishNeedle (needlePositionFor (compressor.getGainReduction()));
    else
        publishNeedle (needleRestPosition);
}

// Input beyond the usable range, or not a number, while the chain is heard:
// the block comes out silent, every state starts again from silence, and the
// next block fades in. The input's past is kept for the bypass delay as it is.
void GuipluginAudioProcessor::takeUnusableInput (juce::AudioBuffer<float>& buffer)
{
    delayByLatency (buffer, false);
    buffer.clear();
    chain.reset();
    powerFade.finish();

    // Silent anyway: a pending "os" change needs no fade of its own.
    const auto wanted = readSettings().oversamplingIndex;

    if (wanted != chain.getOversamplingIndex())
    {
        chain.switchOversampling (wanted);
        latencyInEffect.store (chain.getLatencySamples());
    }

    outputFade = OutputFade::in;
    outputFadeRamp.start (samplesFor (SwitchFades::startSeconds));
}

void GuipluginAudioProcessor::processStretch (juce::AudioBuffer<float>& stretch, const ChainSettings& settings)
{
    const auto n = stretch.getNumSamples();
    const auto numChannels = std::min (stretch.getNumChannels(), delayedInput.getNumChannels());
    const bool fading = powerFade.isActive();
    const bool inputHeard = fading || ! chainHeard;
    const bool processedHeard = fading || chainHeard;

    if (inputHeard)
    {
        juce::AudioBuffer<float> delayed (delayedInput.getArrayOfWritePointers(), numChannels, 0, n);

        for (int ch = 0; ch < numChannels; ++ch)
            delayed.copyFrom (ch, 0, stretch, ch, 0, n);

        delayByLatency (delayed, true);
    }
    else
    {
        delayByLatency (stretch, false);
    }

    // The chain runs whether it is heard or not: switched back on, it is
    // where it would be had it never been off, and that block costs what
    // any other does.
    if (! chainRests)
        chain.process (juce::dsp::AudioBlock<float> (stretch), settings);

    if (processedHeard)
    {
        chainRanThisBlock = true;
        const auto& r = chain.getReadout();
        blockReadout.peakReductionDb = std::max (blockReadout.peakReductionDb, r.peakReductionDb);
        blockReadout.reductionSumDb += r.reductionSumDb;
    }

    if (! processedHeard)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            stretch.copyFrom (ch, 0, delayedInput, ch, 0, n);
    }
    else if (inputHeard)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto share = powerFade.next();
            const auto processedShare = chainHeard ? share : 1.0f - share;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto d = delayedInput.getSample (ch, i);
                stretch.setSample (ch, i, d + processedShare * (stretch.getSample (ch, i) - d));
            }
        }
    }

    if (outputFade != OutputFade::none)
    {
        const bool fadingOut = outputFade == OutputFade::out;

        for (int i = 0; i < n; ++i)
        {
            const auto share = outputFadeRamp.next();
            const auto gain = fadingOut ? 1.0f - share : share;

            for (int ch = 0; ch < stretch.getNumChannels(); ++ch)
                stretch.getWritePointer (ch)[i] *= gain;
        }

        if (! fadingOut && ! outputFadeRamp.isActive())
            outputFade = OutputFade::none;
    }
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
