// Whole signal chain, as a host drives it: stereo, 48 kHz, blocks of 512,
// strong compression. Reports the real-time factor (seconds of audio per CPU
// second) for each oversampling choice.

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "engine/HalfBandOversampler.h"
#include "ParameterIds.h"
#include "PluginBenchMain.h"
#include "PluginProcessor.h"

#include <cstdlib>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void setPlain (GuipluginAudioProcessor& p, const char* id, float value)
{
    auto* param = p.valueTreeState->getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void chain (benchmark::State& state)
{
    GuipluginAudioProcessor p;
    setPlain (p, "os", (float) state.range (0));
    setPlain (p, "knob2", 15.0f);
    setPlain (p, "TypeB power", 1.0f);
    setPlain (p, "knob3", 60.0f);
    setPlain (p, "knob4", 16000.0f);
    setPlain (p, "knob5", 40.0f);
    setPlain (p, "knob6", 12000.0f);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    // Programme-like input: seeded noise under a drum-like envelope.
    juce::AudioBuffer<float> source (2, (int) sampleRate);
    juce::Random random (42);

    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        const auto envelope = std::exp (-(float) (i % 12000) / 2000.0f);
        source.setSample (0, i, 0.8f * envelope * (random.nextFloat() * 2.0f - 1.0f));
        source.setSample (1, i, 0.8f * envelope * (random.nextFloat() * 2.0f - 1.0f));
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, position, blockSize);

        position = (position + blockSize) % (source.getNumSamples() - blockSize);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realTime"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                     benchmark::Counter::kIsRate);
    state.SetLabel (p.oversamplingChoices[(int) state.range (0)].toStdString());
}

// The chain while something keeps moving, in blocks of 64 with "os" off:
// every block restarts a glide (Output Gain, Post HighCut) or, as soon as
// the last fade is over, a fade (Phase, Type II); 0 moves nothing. The
// dearest case the worst-block report finds, made steady so that a
// profiler can look at it.
void moving (benchmark::State& state)
{
    constexpr int movingBlock = 64;
    GuipluginAudioProcessor p;
    setPlain (p, "os", (float) state.range (0));
    setPlain (p, "knob2", 15.0f);
    p.setRateAndBufferSizeDetails (sampleRate, movingBlock);
    p.prepareToPlay (sampleRate, movingBlock);

    juce::AudioBuffer<float> source (2, (int) sampleRate);
    juce::Random random (42);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    juce::AudioBuffer<float> buffer (2, movingBlock);
    juce::MidiBuffer midi;
    int position = 0;
    bool flip = false;
    const auto what = state.range (1);

    for (auto _ : state)
    {
        flip = ! flip;

        if (what == 1)
            setPlain (p, ParameterIds::outputGain, flip ? -10.0f : -9.0f);
        else if (what == 2)
            setPlain (p, ParameterIds::postHighCut, flip ? 12000.0f : 11000.0f);
        else if (what == 3)
            setPlain (p, ParameterIds::phasePower, flip ? 1.0f : 0.0f);
        else if (what == 4)
            setPlain (p, ParameterIds::typeB, flip ? 1.0f : 0.0f);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, position, movingBlock);

        position = (position + movingBlock) % (source.getNumSamples() - movingBlock);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    static const char* const names[] = { "nothing", "Output Gain", "Post HighCut", "Phase", "Type II" };
    state.SetLabel (names[what]);
}

// One oversampler alone, up and down, stereo, blocks of 512: the framework's
// and the chain's own, which computes the same samples.
template <typename Oversampler>
void oversampler (benchmark::State& state)
{
    Oversampler os (2, (size_t) state.range (0));
    os.initProcessing (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (42);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = os.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        os.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realTime"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                     benchmark::Counter::kIsRate);
}

struct FrameworkOversampler : juce::dsp::Oversampling<float>
{
    FrameworkOversampler (size_t channels, size_t factorIndex)
        : juce::dsp::Oversampling<float> (channels, factorIndex, filterHalfBandPolyphaseIIR, true, false) {}
};
} // namespace

BENCHMARK (chain)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond)->MinTime (0.5);
BENCHMARK (moving)->ArgsProduct ({ { 0, 3 }, { 0, 1, 2, 3, 4 } })->Unit (benchmark::kMicrosecond)->MinTime (0.3);
BENCHMARK_TEMPLATE (oversampler, FrameworkOversampler)->DenseRange (1, 3)->Unit (benchmark::kMicrosecond)->MinTime (0.5);
BENCHMARK_TEMPLATE (oversampler, HalfBandOversampler)->DenseRange (1, 3)->Unit (benchmark::kMicrosecond)->MinTime (0.5);

int main (int argc, char** argv)
{
    return runPluginBenchmarks (argc, argv);
}
