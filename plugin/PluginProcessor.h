#pragma once

#include <JuceHeader.h>
#include <Pellam.h>

#include "engine/ChainTransitions.h"
#include "engine/SignalChain.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

class ProcessorPresetManager;

//==============================================================================
class GuipluginAudioProcessor : public juce::AudioProcessor
{
public:
    GuipluginAudioProcessor();
    ~GuipluginAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Needle position with no gain reduction (about 0.742): where the needle
    // rests before any audio, while switched off or bypassed, and when no
    // block has come for a while.
    const float needleRestPosition { needlePositionFor (0.0f) };

    // Needle position of the gain-reduction meter, 0..1; written once per block.
    std::atomic<float> gainReductionValue { needleRestPosition };

    // Counts the blocks that published a needle position, so that the editor
    // can tell a needle held still from an audio thread that has stopped.
    std::atomic<std::uint32_t> needleUpdates { 0 };

    // The signal chain owns every part of the sound; the processor hands it
    // the settings and names its compressor and filters for the host's sake.
    SignalChain chain;

    Pellam::Compressor::Fet<float>& compressor { chain.getCompressor() };

    juce::StringArray oversamplingChoices { "off", "2x", "4x", "8x" };

    SignalChain::FilterPair& preHighCutFilters { chain.getPreHighCutFilters() };
    SignalChain::FilterPair& preLowCutFilters { chain.getPreLowCutFilters() };
    SignalChain::FilterPair& postHighCutFilters { chain.getPostHighCutFilters() };
    SignalChain::FilterPair& postLowCutFilters { chain.getPostLowCutFilters() };
    SideChainLadder& sideChainFilter { chain.getSideChainFilter() };

    std::unique_ptr<juce::AudioProcessorValueTreeState> valueTreeState;
    std::unique_ptr<ProcessorPresetManager> presetManager;

    // The character curves "Type II " to "Type IV ", cascaded in that order.
    static float applyCharacterCurves (float x, bool typeB, bool typeC, bool typeD);

    // Needle position (0..1) of the gain-reduction meter for a reduction in dB (<= 0).
    static float needlePositionFor (float gainReductionDb);

    juce::AudioProcessorValueTreeState::ParameterLayout generateLayout();

    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlockBypassed;

    // The latency of the audio the last block produced. The audio thread
    // changes it with the "os" choice; the host is told on the message thread.
    int getLatencyInEffect() const noexcept { return latencyInEffect.load(); }

    // The compressor's reduction over every sample of the last block (none
    // while the chain is not heard), for figures that must not depend on
    // where blocks end. Audio thread only.
    const ChainReadout& getBlockReadout() const noexcept { return transitions.getReadout(); }

    // Milliseconds on a steady clock, read to tell a host's prepare while
    // playing from a new start. Tests set a clock of their own, so that a
    // loaded machine cannot stretch the time between two calls.
    using MillisecondClock = double (*)();
    void setMillisecondClock (MillisecondClock newClock) noexcept { clock.store (newClock); }

private:
    void publishNeedle (float position) noexcept
    {
        gainReductionValue.store (position);
        needleUpdates.fetch_add (1, std::memory_order_relaxed);
    }

    // The parameters' current values, found once: no look-up by name per block.
    struct ParameterValues
    {
        std::atomic<float>* crust;
        std::atomic<float>* smash;
        std::atomic<float>* preLowCut;
        std::atomic<float>* preHighCut;
        std::atomic<float>* postLowCut;
        std::atomic<float>* postHighCut;
        std::atomic<float>* dryWet;
        std::atomic<float>* outputGain;
        std::atomic<float>* attackPower;
        std::atomic<float>* mainPower;
        std::atomic<float>* phasePower;
        std::atomic<float>* typeB;
        std::atomic<float>* typeC;
        std::atomic<float>* typeD;
        std::atomic<float>* oversampling;
    };

    ChainSettings readSettings() const noexcept;
    void process (juce::AudioBuffer<float>& buffer, bool bypassed);

    ParameterValues values {};

    // What the host hears of the chain: power, bypass, "os" changes.
    ChainTransitions<SignalChain> transitions { chain };

    // The latency of the audio the last block produced, for the message thread.
    std::atomic<int> latencyInEffect { 0 };

    // When this instance last produced audible output (the high-resolution
    // millisecond counter), or never.
    std::atomic<double> lastAudibleMs { -1.0e12 };

    std::atomic<MillisecondClock> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuipluginAudioProcessor)
};
