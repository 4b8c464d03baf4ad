// Time to make one measurement sheet as quillon-render --measure does: every
// panel measured through the processor, drawn and encoded as PNG. At "os"
// off it should take well under a few seconds; 8x shows the dearest choice.

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "Measure.h"
#include "MeasureSheet.h"
#include "ParameterIds.h"
#include "PluginBenchMain.h"
#include "PluginProcessor.h"

#include <cstdlib>

namespace
{
void sheet (benchmark::State& state)
{
    const auto index = (int) state.range (0);

    for (auto _ : state)
    {
        GuipluginAudioProcessor p;
        auto* os = p.valueTreeState->getParameter (ParameterIds::oversampling);
        os->setValueNotifyingHost (os->convertTo0to1 ((float) index));
        auto* smash = p.valueTreeState->getParameter (ParameterIds::smash);
        smash->setValueNotifyingHost (smash->convertTo0to1 (12.0f));

        const auto measured = Measure::measureSheet (p, 48000.0, "bench");
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (MeasureSheet::draw (measured), png);
        benchmark::DoNotOptimize (png.getDataSize());
    }

    state.SetLabel (juce::StringArray { "off", "2x", "4x", "8x" }[index].toStdString());
}
} // namespace

BENCHMARK (sheet)->Arg (0)->Arg (3)->Unit (benchmark::kMillisecond)->Iterations (1);

int main (int argc, char** argv)
{
    return runPluginBenchmarks (argc, argv);
}
