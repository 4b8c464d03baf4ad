// The real-time worst case: what one parameter change costs the blocks it
// falls in, against the steady blocks around it. For blocks of 64 and 512 at
// every "os" choice, each change is made in a steady stream (stereo, 48 kHz,
// programme-like noise) and every block is timed; over repeated runs the
// median time of each block is taken. Reported per change: the dearest block
// from the change to 100 ms after it, over the dearer of the steady medians
// before the change and after the transition; with --micros, the dearest
// block itself in microseconds, to compare builds. A report, never a gate.
// With --warm, the same change is made and undone once early in each run
// (settled again well before the steady blocks are timed), so that the code
// it runs is in the processor's caches, as the steady blocks' code is: what
// is left is the work the change itself costs, without the first run of
// code the steady blocks never use.
//
//   <build>/bench/worst_block_bench [--runs N] [--micros] [--warm]

#include <JuceHeader.h>

#include "ParameterIds.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

struct Change
{
    const char* name;
    const char* id;      // nullptr: the host's bypass
    float from, to;      // plain values (bypass: 0 off, 1 on)
};

const Change changes[] = {
    { "Smash 0 to 15",            ParameterIds::smash,       0.0f,     15.0f },
    { "Smash 15 to 0",            ParameterIds::smash,       15.0f,    0.0f },
    { "Crust 0 to 8",             ParameterIds::crust,       0.0f,     8.0f },
    { "Pre LoCut 20 to 200",      ParameterIds::preLowCut,   20.0f,    200.0f },
    { "Pre HiCut 20k to 10k",     ParameterIds::preHighCut,  20000.0f, 10000.0f },
    { "Post LoCut 20 to 2k",      ParameterIds::postLowCut,  20.0f,    2000.0f },
    { "Post HighCut 20k to 200",  ParameterIds::postHighCut, 20000.0f, 200.0f },
    { "Dry/Wet 100 to 50",        ParameterIds::dryWet,      100.0f,   50.0f },
    { "Dry/Wet 50 to 100",        ParameterIds::dryWet,      50.0f,    100.0f },
    { "Output Gain -10 to -3",    ParameterIds::outputGain,  -10.0f,   -3.0f },
    { "AttacK power off to on",   ParameterIds::attackPower, 0.0f,     1.0f },
    { "AttacK power on to off",   ParameterIds::attackPower, 1.0f,     0.0f },
    { "Main Power on to off",     ParameterIds::mainPower,   1.0f,     0.0f },
    { "Main Power off to on",     ParameterIds::mainPower,   0.0f,     1.0f },
    { "Phase on",                 ParameterIds::phasePower,  0.0f,     1.0f },
    { "Type II on",               ParameterIds::typeB,       0.0f,     1.0f },
    { "Type IV on",               ParameterIds::typeD,       0.0f,     1.0f },
    { "os to the next choice",    ParameterIds::oversampling, -1.0f,   -1.0f },
    { "host bypass on",           nullptr,                   0.0f,     1.0f },
    { "host bypass off",          nullptr,                   1.0f,     0.0f },
};

void setPlain (GuipluginAudioProcessor& p, const char* id, float value)
{
    auto* param = p.valueTreeState->getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One run: block times in microseconds, the change at block `changeBlock`.
std::vector<double> timeOneRun (const Change& c, int blockSize, int os, int numBlocks, int changeBlock,
                                const juce::AudioBuffer<float>& source, bool warm)
{
    GuipluginAudioProcessor p;
    setPlain (p, ParameterIds::oversampling, (float) os);
    setPlain (p, ParameterIds::smash, 12.0f);

    if (c.id != nullptr && c.id != ParameterIds::oversampling)
        setPlain (p, c.id, c.from);

    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> times ((size_t) numBlocks);
    bool bypassed = c.id == nullptr && c.from != 0.0f;

    for (int b = 0; b < numBlocks; ++b)
    {
        const auto position = (b * blockSize) % (source.getNumSamples() - blockSize);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, position, blockSize);

        const auto change = [&] (bool forth)
        {
            if (c.id == nullptr)
                bypassed = (forth ? c.to : c.from) != 0.0f;
            else if (c.id == ParameterIds::oversampling)
                setPlain (p, c.id, (float) (forth ? (os + 1) % 4 : os));
            else
                setPlain (p, c.id, forth ? c.to : c.from);
        };

        // The rehearsal: forth at a tenth of the change's time, back at two
        // fifths, 0.18 s of settling before the change itself.
        if (warm && (b == changeBlock / 10 || b == changeBlock * 2 / 5))
            change (b == changeBlock / 10);

        if (b == changeBlock)
            change (true);

        const auto start = std::chrono::steady_clock::now();

        if (bypassed)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);

        const auto end = std::chrono::steady_clock::now();
        times[(size_t) b] = std::chrono::duration<double, std::micro> (end - start).count();
    }

    return times;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    int runs = 15;
    bool micros = false, warm = false;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--micros") == 0)
            micros = true;
        else if (std::strcmp (argv[i], "--warm") == 0)
            warm = true;
    }

    juce::AudioBuffer<float> source (2, (int) sampleRate);
    juce::Random random (42);

    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        const auto envelope = std::exp (-(float) (i % 12000) / 2000.0f);
        source.setSample (0, i, 0.5f * envelope * (random.nextFloat() * 2.0f - 1.0f));
        source.setSample (1, i, 0.5f * envelope * (random.nextFloat() * 2.0f - 1.0f));
    }

    if (micros)
        std::printf ("Worst block after a parameter change, microseconds (median of %d runs%s)\n", runs, warm ? ", warm" : "");
    else
        std::printf ("Worst block after a parameter change over the dearer steady block (median of %d runs%s)\n", runs, warm ? ", warm" : "");
    std::printf ("%-26s", "change");

    for (const int blockSize : { 64, 512 })
        for (const auto* os : { "off", "2x", "4x", "8x" })
            std::printf (" %4d/%-3s", blockSize, os);

    std::printf ("\n");
    double worstRatio = 0.0;
    juce::String worstCase;

    for (const auto& c : changes)
    {
        std::printf ("%-26s", c.name);

        for (const int blockSize : { 64, 512 })
            for (int os = 0; os < 4; ++os)
            {
                // Settled for 0.3 s, then the change; the transition is
                // 100 ms, and the steady blocks after it another 100 ms.
                const auto blocksFor = [blockSize] (double seconds) { return (int) std::ceil (seconds * sampleRate / blockSize); };
                const auto changeBlock = blocksFor (0.3);
                const auto transitionEnd = changeBlock + blocksFor (0.1);
                const auto numBlocks = transitionEnd + blocksFor (0.1);

                std::vector<std::vector<double>> perBlock ((size_t) numBlocks);

                for (int r = 0; r < runs; ++r)
                {
                    const auto times = timeOneRun (c, blockSize, os, numBlocks, changeBlock, source, warm);

                    for (size_t b = 0; b < times.size(); ++b)
                        perBlock[b].push_back (times[b]);
                }

                std::vector<double> medians;

                for (auto& t : perBlock)
                    medians.push_back (median (t));

                const auto steadyBefore = median ({ medians.begin() + changeBlock - blocksFor (0.1), medians.begin() + changeBlock });
                const auto steadyAfter = median ({ medians.begin() + transitionEnd, medians.end() });
                const auto worst = *std::max_element (medians.begin() + changeBlock, medians.begin() + transitionEnd);
                const auto ratio = worst / std::max (steadyBefore, steadyAfter);
                std::printf (" %8.2f", micros ? worst : ratio);

                if (ratio > worstRatio)
                {
                    worstRatio = ratio;
                    worstCase = juce::String (c.name) + ", blocks of " + juce::String (blockSize) + ", os index " + juce::String (os);
                }
            }

        std::printf ("\n");
        std::fflush (stdout);
    }

    std::printf ("worst: %.2f (%s)\n", worstRatio, worstCase.toRawUTF8());
    return 0;
}
