/*
 * Implements the plug-in's audio processor: the constructor builds the parameter layout and value
 * tree state, creates the preset manager over a documents folder, and caches each parameter's
 * atomic value so that blocks read settings without look-ups by name. prepareToPlay designs the
 * signal chain and its transitions from the current settings. Each block, process gathers a fresh
 * ChainSettings and hands the buffer to ChainTransitions, which decides whether the chain is
 * heard. It then notes when output was last audible and publishes a needle position for the
 * editor's meter. Saving and restoring state both go through the preset manager.
 */
#include "PluginProcessor.h"

#include "LatencyReporter.h"
#include "ParameterIds.h"
#include "editor/PluginEditor.h"
#include "presets/PresetBox.h"

//==============================================================================
GuipluginAudioProcessor::GuipluginAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The value tree state must exist before the preset manager and the raw value look-ups below,
    // since both dereference valueTreeState.
    auto layout = generateLayout();
    valueTreeState = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, juce::Identifier ("QuillonV2"), std::move (layout));

    // The preset manager creates this folder if it is missing and writes a "Default" preset there
    // when none exists.
    const auto presetFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                  .getChildFile ("Brightfold/Presets/QuillonV2/");
    presetManager = std::make_unique<ProcessorPresetManager> (*this, *valueTreeState, presetFolder);

    using namespace ParameterIds;
    // Values are assigned by position into ParameterValues, so this list must keep that struct's
    // field order; typeA is not cached because readSettings reads only the B to D switches.
    const auto raw = [this] (const char* id) { return valueTreeState->getRawParameterValue (id); };
    values = { raw (crust), raw (smash), raw (preLowCut), raw (preHighCut), raw (postLowCut), raw (postHighCut),
               raw (dryWet), raw (outputGain), raw (attackPower), raw (mainPower), raw (phasePower),
               raw (typeB), raw (typeC), raw (typeD), raw (oversampling) };

    // The constructor registers this instance and its latencyInEffect atomic with LatencyReporter,
    // and the destructor removes the registration.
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

    // Every parameter uses version hint 0 in its ParameterID and a non-symmetric skewed range
    // snapped to the given interval.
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
    // With skew 0.2, a normalised 0.5 gives 20 + 19980 * 0.5^5 ≈ 644 Hz, so most of the knob's
    // travel covers the low frequencies.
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

    // Choice index 0 is "off"; readSettings clamps the stored index to the chain's highest
    // oversampling index.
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

// There is a single, unnamed program; presets are handled by the preset manager, not through the
// host's program API.
int GuipluginAudioProcessor::getNumPrograms() { return 1; }
int GuipluginAudioProcessor::getCurrentProgram() { return 0; }
void GuipluginAudioProcessor::setCurrentProgram (int) {}
const juce::String GuipluginAudioProcessor::getProgramName (int) { return {}; }
void GuipluginAudioProcessor::changeProgramName (int, const juce::String&) {}

// Mono or stereo only, and the input must match the output; mono in with stereo out is refused.
bool GuipluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
#include "engine/CharacterCurves.h"

namespace
{
// The gain-reduction needle: its position is a fifth-order polynomial in the
// linear gain of the reduction offset by needleOffsetDb (fitted to the
// meter's scale).
constexpr double needleOffsetDb = 2.15;
// Coefficients c0 to c5, applied in ascending powers of x by needlePositionFor.
constexpr double needlePolynomial[] = { 0.000265126, 0.3941142, 1.47376, -2.784559, 3.744436, -1.828593 };

// Output below this peak (-100 dBFS) counts as silence.
constexpr float audiblePeak = 1.0e-5f;
} // namespace

// Delegates to CharacterCurves::apply, which receives the three switch flags.
float GuipluginAudioProcessor::applyCharacterCurves (float x, bool typeB, bool typeC, bool typeD)
{
    return CharacterCurves::apply (x, typeB, typeC, typeD);
}

// For 0 dB, x = 10^(-2.15/20) ≈ 0.781, giving the rest position. For -20 dB, x ≈ 0.078 and y ≈
// 0.039, so deeper reduction moves the needle towards 0.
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
    // Any non-zero value counts as on, so a bool parameter stored as 1.0 reads as true.
    const auto on = [] (const std::atomic<float>* v) { return v->load() != 0.0f; };

    ChainSettings settings;
    settings.crustDb = values.crust->load();
    settings.smash = values.smash->load();
    settings.preLowCutHz = values.preLowCut->load();
    settings.preHighCutHz = values.preHighCut->load();
    settings.postLowCutHz = values.postLowCut->load();
    settings.postHighCutHz = values.postHighCut->load();
    // The Dry/Wet parameter runs 0 to 100 percent; 50 becomes a mix of 0.5.
    settings.mix = values.dryWet->load() / 100.0f;
    settings.outputGainDb = values.outputGain->load();
    settings.attackOn = on (values.attackPower);
    settings.phaseInverted = on (values.phasePower);
    settings.typeB = on (values.typeB);
    settings.typeC = on (values.typeC);
    settings.typeD = on (values.typeD);
    // The float choice value is rounded, then clamped: a stored 2.6 becomes index 3, and anything
    // above the chain's highest index is capped there.
    settings.oversamplingIndex = juce::jlimit (0, SignalChain::maxOversamplingIndex, juce::roundToInt (values.oversampling->load()));
    return settings;
}

void GuipluginAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Read before the chain is designed: that takes its own time.
    const auto sinceAudibleMs = clock.load()() - lastAudibleMs.load();
    // At least one channel is requested, even if the host reports no outputs.
    const auto numChannels = std::max (1, getTotalNumOutputChannels());
    chain.prepare (sampleRate, samplesPerBlock, numChannels, readSettings());
    // The host is told the chain's latency for the settings just read.
    setLatencySamples (chain.getLatencySamples());

    // A host that prepares again while this instance plays (a latency
    // change) must not cut the sound off hard; anything else starts at full
    // level, as the user's audio begins.
    const bool restartWhilePlaying = ! isNonRealtime() && sinceAudibleMs < SwitchFades::restartWindowSeconds * 1000.0;
    transitions.prepare (sampleRate, samplesPerBlock, numChannels, restartWhilePlaying);
    // The latency actually in effect can differ from the chain's, and the message thread reads it
    // through this atomic.
    latencyInEffect.store (transitions.getLatencyInEffect());
}

void GuipluginAudioProcessor::releaseResources()
{
    // Only the filters are released; the chain and transitions keep their preparation.
    chain.releaseFilters();
}

// Host bypass takes the same path with the chain not wanted, so ChainTransitions can move between
// the chain being heard and not heard.
void GuipluginAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void GuipluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

// Power, bypass, "os" changes and unusable input are ChainTransitions'.
void GuipluginAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    // Clears output channels that have no matching input; with the layouts isBusesLayoutSupported
    // allows, this loop does not run.
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // Not prepared yet: nothing to process with.
    if (chain.getOversamplingIndex() < 0 || buffer.getNumSamples() == 0)
        return;

    // The chain is wanted only when the host is not bypassing and the Main Power switch is on.
    const bool chainWanted = ! bypassed && values.mainPower->load() != 0.0f;
    transitions.process (buffer, getTotalNumInputChannels(), readSettings(), chainWanted);
    latencyInEffect.store (transitions.getLatencyInEffect());

    // Only blocks that are louder than the silence threshold update the time the next
    // prepareToPlay compares against.
    if (transitions.getOutputPeak() > audiblePeak)
        lastAudibleMs.store (clock.load()());

    // The needle rests as soon as the chain is on its way out.
    if (transitions.isChainHeard())
        publishNeedle (needlePositionFor (-transitions.getReadout().lastReductionDb));
    else
        publishNeedle (needleRestPosition);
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
    // Null or empty data is ignored, so the current state and preset name stay as they were.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    presetManager->restoreState (data, (size_t) sizeInBytes);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host-facing factory; the host owns the returned processor.
    return new GuipluginAudioProcessor();
}
