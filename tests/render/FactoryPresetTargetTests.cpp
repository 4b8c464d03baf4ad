// Each factory preset does to the demo signal (quillon-render --make-demo) what
// its target says, the figures README's preset table gives: measured here
// in-process as quillon-render measures a render, and by quillon-render itself.

#include "RenderTestHelpers.h"

#include "DemoSignal.h"
#include "FactoryPresets.h"
#include "Measure.h"

#include <cstdio>

namespace
{
constexpr double demoRate = 48000.0;
constexpr int renderBlockSize = 512;   // quillon-render's default

struct Reduction
{
    double meanDb = 0.0, maxDb = 0.0;
};

// quillon-render's summary of a render: the reduction after every block of the
// input and of the latency's silence after it, its mean and its largest.
Reduction reductionOnDemo (GuipluginAudioProcessor& p)
{
    const auto demo = DemoSignal::make (demoRate);
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (demoRate, renderBlockSize);
    p.prepareToPlay (demoRate, renderBlockSize);

    const auto length = demo.getNumSamples();
    const auto total = length + p.getLatencySamples();
    juce::AudioBuffer<float> buffer (2, renderBlockSize);
    juce::MidiBuffer midi;
    Reduction r;
    double sum = 0.0;
    int count = 0;

    for (int fed = 0; fed < total; fed += renderBlockSize)
    {
        const auto num = std::min (renderBlockSize, total - fed);
        buffer.setSize (2, num, false, false, true);
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            if (fed < length)
                buffer.copyFrom (ch, 0, demo, ch, fed, std::min (num, length - fed));

        p.processBlock (buffer, midi);

        // Every sample's reduction, as the renderer reports it.
        const auto& readout = p.getBlockReadout();
        r.maxDb = std::max (r.maxDb, (double) readout.peakReductionDb);
        sum += readout.reductionSumDb;
        count += readout.numSamples;
    }

    p.releaseResources();
    r.meanDb = sum / count;
    return r;
}

class FactoryPresetTargetTest : public RenderTest {};
} // namespace

//==============================================================================
TEST_F (FactoryPresetTargetTest, EveryPresetMeetsItsTargetOnTheDemoSignal)
{
    for (const auto& preset : FactoryPresets::presets)
    {
        SCOPED_TRACE (preset.name);
        GuipluginAudioProcessor p;
        ASSERT_TRUE (p.presetManager->loadPreset (FactoryPresets::fileIn (home.presetFolder(), preset)));

        const auto r = reductionOnDemo (p);
        const auto& target = preset.target;
        EXPECT_GE (r.meanDb, target.minMeanReductionDb);
        EXPECT_LE (r.meanDb, target.maxMeanReductionDb);

        double thdDb = Measure::floorDb;

        if (target.minThdDb > Measure::floorDb)
        {
            thdDb = Measure::measureHarmonics (p, demoRate).levels.thdDb;
            EXPECT_GE (thdDb, target.minThdDb);
        }

        std::printf ("%-22s mean %6.2f dB  max %6.2f dB%s\n", preset.name, r.meanDb, r.maxDb,
                     thdDb > Measure::floorDb ? juce::String::formatted ("  THD %.1f dB", thdDb).toRawUTF8() : "");
    }
}

TEST_F (FactoryPresetTargetTest, TheRendererMeasuresWhatThePresetDoesInProcess)
{
    const auto demo = file ("demo.wav");
    ASSERT_EQ (run ({ "--make-demo", demo.getFullPathName() }).exitCode, 0);

    for (const auto& preset : FactoryPresets::presets)
    {
        SCOPED_TRACE (preset.name);
        GuipluginAudioProcessor p;
        const auto presetFile = FactoryPresets::fileIn (home.presetFolder(), preset);
        ASSERT_TRUE (p.presetManager->loadPreset (presetFile));
        const auto inProcess = reductionOnDemo (p);

        const auto json = report ({ demo.getFullPathName(), file ("out.wav").getFullPathName(),
                                    "--preset", presetFile.getFullPathName() });

        // The demo file holds 24-bit samples: a rounding apart.
        EXPECT_NEAR ((double) json["meanGainReductionDb"], inProcess.meanDb, 0.05);
        EXPECT_NEAR ((double) json["maxGainReductionDb"], inProcess.maxDb, 0.05);
    }
}
