#pragma once

// main() of the benchmarks that build the whole processor.

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

inline int runPluginBenchmarks (int argc, char** argv)
{
    // The processor creates its preset folder on construction; keep it out of HOME.
    char home[] = "/tmp/quillon-bench-XXXXXX";

    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);

    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::File (home).deleteRecursively();
    return 0;
}
