// Each factory preset on its own test material (TestMaterial.h) does what its
// row of FactoryPresets.h and README's preset table say: keeps the material's
// loudness, reduces as much as it should at its own "os" choice and at "os"
// off, and shows the figures that bear out its name (ProgrammeFigures.h).
// Measured here in process as quillon-render measures a render, and by
// quillon-render itself.

#include "RenderTestHelpers.h"

#include "presets/FactoryPresets.h"
#include "Loudness.h"
#include "Measure.h"
#include "ProgrammeFigures.h"
#include "TestMaterial.h"

#include <cstdio>
#include <map>

namespace
{
using FactoryPresets::Figure;

// Every render, material and loudness measurement in this file runs at this one rate; material()
// builds each material at it and render() prepares the processor at it, so the two cannot
// disagree.
constexpr double rate = 48000.0;
constexpr int renderBlockSize = 512;   // quillon-render's default

// Builds each named material once and keeps it for the rest of the process, so both tests share
// one copy per name; a name TestMaterial::make does not know throws instead of handing back an
// empty material. The returned reference stays valid because later emplace calls into a std::map
// never move existing entries.
const TestMaterial::Material& material (const char* name)
{
    static std::map<juce::String, TestMaterial::Material> made;
    auto found = made.find (name);

    if (found == made.end())
    {
        auto m = TestMaterial::make (name, rate);

        if (! m.has_value())
            throw std::runtime_error (std::string ("no test material called ") + name);

        // The iterator from emplace points at the new entry, so no second lookup is needed to
        // return it.
        found = made.emplace (name, std::move (*m)).first;
    }

    return found->second;
}

struct Render
{
    juce::AudioBuffer<float> output;   // aligned with the input
    // meanReductionDb averages over every processed sample, the latency tail included;
    // maxReductionDb starts at 0, so a render that never reduces reports 0.
    double meanReductionDb = 0.0, maxReductionDb = 0.0;
};

// As quillon-render renders: the input, then the latency's silence, block by
// block; the reduction of every sample; the output with the latency dropped.
Render render (GuipluginAudioProcessor& p, const juce::AudioBuffer<float>& input)
{
    // Preparing inside every call lets one processor be rendered again after releaseResources, as
    // the oversampling check does; the rate and block size are set before prepareToPlay so it
    // prepares with them.
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (rate, renderBlockSize);
    p.prepareToPlay (rate, renderBlockSize);

    // total feeds latency extra samples so the input's last samples come out. Example: length 1000
    // and latency 64 give 1064 samples fed, in blocks of 512, 512 and 40.
    const auto length = input.getNumSamples(), latency = p.getLatencySamples(), total = length + latency;
    juce::AudioBuffer<float> buffer (2, renderBlockSize);
    juce::MidiBuffer midi;
    Render r;
    r.output.setSize (2, length);
    double sum = 0.0;
    int count = 0;

    for (int fed = 0; fed < total; fed += renderBlockSize)
    {
        const auto num = std::min (renderBlockSize, total - fed);
        buffer.setSize (2, num, false, false, true);
        buffer.clear();

        // Past the input's end the cleared buffer is fed as silence; a block that straddles the
        // end copies only what is left and stays zero after it.
        for (int ch = 0; ch < 2; ++ch)
            if (fed < length)
                buffer.copyFrom (ch, 0, input, ch, fed, std::min (num, length - fed));

        p.processBlock (buffer, midi);

        const auto& readout = p.getBlockReadout();
        r.maxReductionDb = std::max (r.maxReductionDb, (double) readout.peakReductionDb);
        // Summing dB and sample counts gives a per-sample mean, so a short last block weighs less
        // than a full one instead of counting as much.
        sum += readout.reductionSumDb;
        count += readout.numSamples;

        // skip is how many of this block's samples are still latency. Example with latency 600:
        // the first block (fed 0) skips all 512 and copies nothing; the second (fed 512) skips 88
        // and copies 424 samples to output position 512 + 88 - 600 = 0.
        const auto skip = std::max (0, latency - fed);

        for (int ch = 0; ch < 2 && skip < num; ++ch)
            r.output.copyFrom (ch, fed + skip - latency, buffer, ch, skip, num - skip);
    }

    p.releaseResources();
    r.meanReductionDb = sum / count;
    return r;
}

// A figure of the output; for the figures that compare, less the input's.
double figureOf (Figure figure, GuipluginAudioProcessor& p, const Render& r, const TestMaterial::Material& m)
{
    using namespace ProgrammeFigures;

    // A compared figure is the output's measure less the input's, so 0 means unchanged. Example:
    // an output balance of -3 dB on an input of -5 dB gives +2.
    const auto change = [&] (auto measure) { return measure (r.output) - measure (m.audio); };
    const auto balance = [&] (Band band, Band against)
    {
        return change ([&] (const juce::AudioBuffer<float>& b) { return bandBalanceDb (b, rate, band, against); });
    };

    switch (figure)
    {
        case Figure::onsetToBody:   return change ([&] (const juce::AudioBuffer<float>& b) { return onsetToBodyDb (b, m.onsets, rate); });
        case Figure::thumpToCrack:  return balance (thump, crack);
        case Figure::topToMids:     return balance (top, mids);
        case Figure::rumbleToMids:  return balance (rumble, mids);
        case Figure::levelRange:    return change ([&] (const juce::AudioBuffer<float>& b) { return levelRangeDb (b, rate); });
        // These two are not compared with the input: peakReduction is the render's own maximum,
        // and thd is measured from the processor rather than from the output.
        case Figure::peakReduction: return r.maxReductionDb;
        case Figure::thd:           return Measure::measureHarmonics (p, rate).levels.thdDb;
        case Figure::none:          break;
    }

    return 0.0;
}

const char* nameOf (Figure figure)
{
    switch (figure)
    {
        case Figure::onsetToBody:   return "onset-to-body";
        case Figure::thumpToCrack:  return "thump-to-crack";
        case Figure::topToMids:     return "top-to-mids";
        case Figure::rumbleToMids:  return "rumble-to-mids";
        case Figure::levelRange:    return "level range";
        case Figure::peakReduction: return "max reduction";
        case Figure::thd:           return "THD";
        case Figure::none:          break;
    }

    return "";
}

void setOversampling (GuipluginAudioProcessor& p, FactoryPresets::Oversampling choice)
{
    auto* os = p.valueTreeState->getParameter (ParameterIds::oversampling);
    // The enum's number is the parameter's plain value; convertTo0to1 maps it into the normalised
    // range setValueNotifyingHost takes.
    os->setValueNotifyingHost (os->convertTo0to1 ((float) choice));
}

class FactoryPresetTargetTest : public RenderTest {};
} // namespace

//==============================================================================
TEST_F (FactoryPresetTargetTest, EveryPresetKeepsTheLoudnessAndBearsOutItsNameOnItsOwnMaterial)
{
    for (const auto& preset : FactoryPresets::presets)
    {
        SCOPED_TRACE (preset.name);
        const auto& target = preset.target;
        const auto& m = material (target.material);

        // A fresh processor for each preset, so nothing from the previous preset's load or render
        // carries over.
        GuipluginAudioProcessor p;
        ASSERT_TRUE (p.presetManager->loadPreset (FactoryPresets::fileIn (home.presetFolder(), preset)));
        const auto r = render (p, m.audio);

        const auto loudnessChangeDb = LoudnessMeter::integratedLufs (r.output, rate) - LoudnessMeter::integratedLufs (m.audio, rate);
        // The integrated loudness may move either way, but only by the shared tolerance.
        EXPECT_LE (std::abs (loudnessChangeDb), FactoryPresets::loudnessToleranceDb);

        EXPECT_GE (r.meanReductionDb, target.minMeanReductionDb);
        EXPECT_LE (r.meanReductionDb, target.maxMeanReductionDb);

        // One line is printed per preset whether or not the checks pass, so a run lists every
        // figure beside the preset's name and material.
        juce::String line;
        line << juce::String (preset.name).paddedRight (' ', 18) << " " << juce::String (target.material).paddedRight (' ', 6)
             << "  loudness " << juce::String (loudnessChangeDb, 2) << " dB  mean " << juce::String (r.meanReductionDb, 2)
             << " dB (max " << juce::String (r.maxReductionDb, 1) << ")";

        for (const auto& f : { target.first, target.second })
        {
            // A target holds up to two figures; Figure::none marks an unused slot, which is
            // skipped rather than checked against a range.
            if (f.figure == Figure::none)
                continue;

            const auto value = figureOf (f.figure, p, r, m);
            EXPECT_GE (value, f.minDb) << nameOf (f.figure);
            EXPECT_LE (value, f.maxDb) << nameOf (f.figure);
            line << "  " << nameOf (f.figure) << " " << juce::String (value, 2) << " dB";
        }

        // Oversampling is a choice of quality, not of how much is reduced.
        if (preset.oversampling != FactoryPresets::Oversampling::off)
        {
            // The same processor with only oversampling changed; render() prepares it again for
            // the second pass.
            setOversampling (p, FactoryPresets::Oversampling::off);
            const auto plain = render (p, m.audio);
            EXPECT_NEAR (r.meanReductionDb, plain.meanReductionDb, FactoryPresets::osToleranceDb) << "\"os\" off";
            line << "  (os off: mean " << juce::String (plain.meanReductionDb, 2) << ")";
        }

        std::printf ("%s\n", line.toRawUTF8());
    }
}

// The figures README gives come from the renderer: it reports the same
// reduction and loudness for the material as written by --make-demo --signal.
TEST_F (FactoryPresetTargetTest, TheRendererMeasuresWhatThePresetDoesInProcess)
{
    // Each material is written to disk once, even when several presets share it.
    std::map<juce::String, juce::File> written;

    for (const auto& preset : FactoryPresets::presets)
    {
        SCOPED_TRACE (preset.name);
        const auto name = juce::String (preset.target.material);

        if (written.count (name) == 0)
        {
            written[name] = file (name + ".wav");
            ASSERT_EQ (run ({ "--make-demo", written[name].getFullPathName(), "--signal", name }).exitCode, 0);
        }

        GuipluginAudioProcessor p;
        const auto presetFile = FactoryPresets::fileIn (home.presetFolder(), preset);
        ASSERT_TRUE (p.presetManager->loadPreset (presetFile));
        const auto& m = material (preset.target.material);
        // The same material rendered in process; the renderer's report on the written file must
        // agree with it.
        const auto inProcess = render (p, m.audio);

        const auto json = report ({ written[name].getFullPathName(), file ("out.wav").getFullPathName(),
                                    "--preset", presetFile.getFullPathName() });

        // The material file holds 24-bit samples: a rounding apart.
        EXPECT_NEAR ((double) json["meanGainReductionDb"], inProcess.meanReductionDb, 0.05);
        EXPECT_NEAR ((double) json["maxGainReductionDb"], inProcess.maxReductionDb, 0.05);
        // Loudness is held to 0.02, tighter than the 0.05 allowed for the reduction figures.
        EXPECT_NEAR ((double) json["inputLoudnessLufs"], LoudnessMeter::integratedLufs (m.audio, rate), 0.02);
        EXPECT_NEAR ((double) json["outputLoudnessLufs"], LoudnessMeter::integratedLufs (inProcess.output, rate), 0.02);
    }
}
