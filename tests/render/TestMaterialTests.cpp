// The test material the factory presets are tuned on, the figures read from
// it, the loudness meter, and the material as quillon-render writes it.

#include "RenderTestHelpers.h"

#include "Loudness.h"
#include "Options.h"
#include "ProgrammeFigures.h"
#include "TestMaterial.h"

#include <cmath>
#include <limits>

namespace
{
// The names are split on single spaces, with no quote characters.
juce::StringArray materialNames() { return juce::StringArray::fromTokens (TestMaterial::names, " ", ""); }

// The largest absolute sample over all channels, in dB. A silent buffer reads -400 rather than
// minus infinity.
double peakDb (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, 0, b.getNumSamples()));

    return juce::Decibels::gainToDecibels ((double) peak, -400.0);
}

// Mean square over every sample of every channel, in dB. For example, a full-scale sine gives
// -3.01 and a full-scale square wave 0.
double rmsOfBothDb (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);

    return 10.0 * std::log10 (sum / (b.getNumChannels() * b.getNumSamples()));
}

// The sine starts at phase 0. Its length is truncated: 0.2 s at 48 kHz gives 9600 samples.
juce::AudioBuffer<float> sine (int channels, double hz, double amplitude, double seconds, double rate)
{
    juce::AudioBuffer<float> b (channels, (int) (seconds * rate));

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));

    return b;
}
} // namespace

//==============================================================================
TEST (TestMaterial, EverySignalIsSecondsOfStereoAtOrdinaryTrackLevels)
{
    const auto names = materialNames();
    // Exactly nine signals; the count must change with TestMaterial::names.
    ASSERT_EQ (names.size(), 9);

    for (const auto rate : { 48000.0, 44100.0, 96000.0 })
        for (const auto& name : names)
        {
            SCOPED_TRACE (name + " at " + juce::String (rate));
            const auto m = TestMaterial::make (name, rate);
            ASSERT_TRUE (m.has_value());

            EXPECT_EQ (m->audio.getNumChannels(), 2);
            // The length is seconds times rate, rounded, so it holds at 44.1 kHz as at 48 kHz.
            EXPECT_EQ (m->audio.getNumSamples(), (int) std::lround (TestMaterial::seconds * rate));
            EXPECT_NEAR (peakDb (m->audio), TestMaterial::peakDb, 0.01);

            const auto rms = rmsOfBothDb (m->audio);
            // The RMS over both channels must lie between -22 and -18 dB.
            EXPECT_GE (rms, -22.0);
            EXPECT_LE (rms, -18.0);

            // Onsets in order, inside the signal, each with its hit after it.
            ASSERT_FALSE (m->onsets.empty());
            EXPECT_TRUE (std::is_sorted (m->onsets.begin(), m->onsets.end()));
            EXPECT_GE (m->onsets.front(), 0);
            EXPECT_LT (m->onsets.back(), m->audio.getNumSamples());

            // In the 20 ms after each onset, 960 samples at 48 kHz, the two channels' peaks
            // together must exceed -40 dB, a gain of 0.01.
            for (const auto at : m->onsets)
                EXPECT_GT (m->audio.getMagnitude (0, at, (int) (0.02 * rate)) + m->audio.getMagnitude (1, at, (int) (0.02 * rate)),
                           juce::Decibels::decibelsToGain (-40.0f))
                    << "onset at " << at;
        }
}

TEST (TestMaterial, SignalsAreTheSameEveryTimeAndDifferFromEachOther)
{
    std::vector<juce::AudioBuffer<float>> made;

    for (const auto& name : materialNames())
    {
        // Two makes of the same name at the same rate must be bit-identical in both channels.
        const auto a = TestMaterial::make (name, 48000.0), b = TestMaterial::make (name, 48000.0);
        ASSERT_TRUE (a.has_value() && b.has_value());

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (a->audio.getReadPointer (ch), b->audio.getReadPointer (ch),
                                    sizeof (float) * (size_t) a->audio.getNumSamples()), 0) << name;

        // Channel 0 is compared with every signal made before it. All have the same length at one
        // rate, so the byte count fits both.
        for (const auto& other : made)
            EXPECT_NE (std::memcmp (a->audio.getReadPointer (0), other.getReadPointer (0),
                                    sizeof (float) * (size_t) a->audio.getNumSamples()), 0) << name;

        made.push_back (a->audio);
    }

    // Unknown names, an empty name and a name in the wrong case all give no signal.
    EXPECT_FALSE (TestMaterial::make ("demo", 48000.0).has_value());
    EXPECT_FALSE (TestMaterial::make ("", 48000.0).has_value());
    EXPECT_FALSE (TestMaterial::make ("Kick", 48000.0).has_value()) << "names are exact";
}

// The lowest and highest rates --make-demo takes still give usable signals:
// every filter kept below Nyquist, nothing unbounded.
TEST (TestMaterial, TheRatesAtTheEndsOfTheRangeGiveFiniteSignals)
{
    // The lowest demo rate and the highest rate RenderOptions allows.
    for (const auto rate : { (double) RenderOptions::demoRateMinHz, (double) RenderOptions::rateMaxHz })
        for (const auto& name : { "voice", "mix", "guitar" })
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (rate));
            const auto m = TestMaterial::make (name, rate);
            ASSERT_TRUE (m.has_value());

            // ASSERT stops at the first sample that is infinite or NaN, and names its index.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < m->audio.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (m->audio.getSample (ch, i))) << i;

            EXPECT_NEAR (peakDb (m->audio), TestMaterial::peakDb, 0.01);
        }
}

//==============================================================================
// Each figure on a signal whose figure is known in closed form.
TEST (ProgrammeFigures, OnsetToBodyIsTheOnsetsPeakAgainstTheBodysRms)
{
    constexpr double rate = 48000.0;
    // onsetMs and bodyMs converted to samples at 48 kHz, truncated.
    const auto onset = (int) (ProgrammeFigures::onsetMs * rate / 1000.0);
    const auto body = (int) (ProgrammeFigures::bodyMs * rate / 1000.0);

    // Two hits: a 5 ms spike of 0.8 then a square wave of 0.2 (RMS 0.2), and
    // a spike of 0.4 then 0.1. Both 12.04 dB; a third onset too close to the
    // end to hold a body is left out.
    juce::AudioBuffer<float> b (2, 4 * body);
    b.clear();

    // Each hit puts a single spike on channel 1 in the middle of the onset span. A square wave at
    // ±level then fills the body on both channels, whose RMS is exactly level.
    const auto hit = [&] (int at, float spike, float level)
    {
        b.setSample (1, at + onset / 2, spike);

        for (int i = 0; i < body; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, at + onset + i, (i % 2 == 0 ? level : -level));
    };

    hit (0, 0.8f, 0.2f);
    hit (2 * body, 0.4f, 0.1f);
    // Both hits have a ratio of 4, 0.8/0.2 and 0.4/0.1, so the figure is 20 log10 4, 12.04 dB. The
    // onset 10 samples before the end must not shift it.
    EXPECT_NEAR (ProgrammeFigures::onsetToBodyDb (b, { 0, 2 * body, 4 * body - 10 }, rate), 20.0 * std::log10 (4.0), 0.01);

    // A steady sine: its peak against its RMS.
    const auto flat = sine (2, 1000.0, 0.5, 0.2, rate);
    // A sine's peak over its RMS is √2, 3.01 dB.
    EXPECT_NEAR (ProgrammeFigures::onsetToBodyDb (flat, { 0 }, rate), 3.01, 0.05);
}

TEST (ProgrammeFigures, BandBalanceComparesThePowerInTwoBands)
{
    constexpr double rate = 48000.0;
    using namespace ProgrammeFigures;

    struct Case
    {
        Band band, against;
        double hzIn, amplitudeIn, hzAgainst, amplitudeAgainst, expectedDb;
    };

    // 0.05 against 0.5 is 20 log10 0.1, -20 dB. 0.4 against 0.2 is 6.02 dB. Equal amplitudes give
    // 0.
    const Case cases[] = {
        { top, mids, 8000.0, 0.05, 1000.0, 0.5, -20.0 },
        { thump, crack, 200.0, 0.4, 3000.0, 0.2, 6.02 },
        { rumble, mids, 40.0, 0.1, 700.0, 0.1, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto b = sine (2, c.hzIn, c.amplitudeIn, 2.0, rate);
        const auto other = sine (2, c.hzAgainst, c.amplitudeAgainst, 2.0, rate);

        // The two tones are summed, so each band sees one of them.
        for (int ch = 0; ch < 2; ++ch)
            b.addFrom (ch, 0, other, ch, 0, b.getNumSamples());

        EXPECT_NEAR (bandBalanceDb (b, rate, c.band, c.against), c.expectedDb, 0.1) << c.hzIn << " Hz against " << c.hzAgainst;
    }
}

TEST (ProgrammeFigures, LevelRangeIsTheSpreadOfTheMiddleEightyPercentOfWindowLevels)
{
    constexpr double rate = 48000.0;
    const auto window = (int) (ProgrammeFigures::levelWindowMs * rate / 1000.0);

    // Eleven windows at 0, -1 ... -10 dB RMS (in shuffled order): the 10th
    // percentile falls on -9 dB, the 90th on -1 dB.
    const int order[] = { 3, 7, 0, 10, 5, 1, 8, 2, 9, 4, 6 };
    juce::AudioBuffer<float> b (2, 11 * window);

    for (int w = 0; w < 11; ++w)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < window; ++i)
                b.setSample (ch, w * window + i, (float) ((i % 2 == 0 ? 1.0 : -1.0) * std::pow (10.0, -order[w] / 20.0)));

    // 90th percentile minus 10th: -1 - (-9) = 8 dB.
    EXPECT_NEAR (ProgrammeFigures::levelRangeDb (b, rate), 8.0, 0.01);

    // A steady tone has none.
    EXPECT_NEAR (ProgrammeFigures::levelRangeDb (sine (2, 1000.0, 0.5, 1.0, rate), rate), 0.0, 0.01);
}

//==============================================================================
// EBU Tech 3341's first case: a 1 kHz sine at -23 dBFS on both channels reads
// -23 LUFS. A mono file reads as the same sine on two speakers.
TEST (Loudness, ASineAtMinus23DbfsReadsMinus23Lufs)
{
    constexpr double rate = 48000.0;
    // 10^(-23/20) is about 0.0708.
    const auto amplitude = std::pow (10.0, -23.0 / 20.0);

    // Stereo, mono and 44.1 kHz must all read -23 within 0.1.
    EXPECT_NEAR (LoudnessMeter::integratedLufs (sine (2, 1000.0, amplitude, 4.0, rate), rate), -23.0, 0.1);
    EXPECT_NEAR (LoudnessMeter::integratedLufs (sine (1, 1000.0, amplitude, 4.0, rate), rate), -23.0, 0.1);
    EXPECT_NEAR (LoudnessMeter::integratedLufs (sine (2, 1000.0, amplitude, 4.0, 44100.0), 44100.0), -23.0, 0.1);

    // Fed in pieces, the same figure.
    const auto whole = sine (2, 1000.0, amplitude * 0.5, 3.0, rate);
    LoudnessMeter meter (2, rate);

    // 3 s at 48 kHz is 144000 samples: 432 pieces of 333, then a last piece of 144.
    for (int start = 0; start < whole.getNumSamples(); start += 333)
        meter.add (whole, start, std::min (333, whole.getNumSamples() - start));

    // Half the amplitude is 6.02 dB down: -23 - 6.02 = -29.02.
    EXPECT_NEAR (meter.integratedLufs(), -29.02, 0.1);

    juce::AudioBuffer<float> silence (2, (int) rate);
    silence.clear();
    // Silence has no loudness: exactly minus infinity.
    EXPECT_EQ (LoudnessMeter::integratedLufs (silence, rate), -std::numeric_limits<double>::infinity());
}

//==============================================================================
TEST_F (RenderTest, MakeDemoWritesEachSignalOfTheMaterialAtTheRateAsked)
{
    // --help is read from stdout, once for all the signals.
    const auto help = run ({ "--help" }).out;

    for (const auto& name : materialNames())
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (help.contains (name)) << "--help names every signal";

        const auto out = file (name + ".wav");
        // Each signal is written at 44.1 kHz, not the default 48 kHz.
        const auto result = run ({ "--make-demo", out.getFullPathName(), "--signal", name, "--rate", "44100" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        // The material itself, to 24 bits.
        const auto written = read (out);
        const auto expected = TestMaterial::make (name, 44100.0)->audio;
        ASSERT_EQ (written.getNumChannels(), 2);
        ASSERT_EQ (written.getNumSamples(), expected.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_NEAR (written.getSample (ch, i), expected.getSample (ch, i), 1.0e-6f) << ch << ", " << i;
    }

    // Without --signal, the drum-like demo as before: 6 seconds.
    ASSERT_EQ (run ({ "--make-demo", file ("demo.wav").getFullPathName() }).exitCode, 0);
    // With no --rate the demo is 6 s at 48 kHz, 288000 samples.
    EXPECT_EQ (read (file ("demo.wav")).getNumSamples(), 6 * 48000);

    struct Case { juce::StringArray args; const char* refusal; };
    // A wrong name, a missing value, and --signal outside --make-demo.
    const Case cases[] = {
        { { "--make-demo", file ("x.wav").getFullPathName(), "--signal", "drum" }, "--signal takes one of drums|kick|" },
        { { "--make-demo", file ("x.wav").getFullPathName(), "--signal" },         "--signal needs a value" },
        { { file ("demo.wav").getFullPathName(), file ("x.wav").getFullPathName(), "--signal", "kick" }, "--signal goes with --make-demo" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = run (c.args);
        // Exit code 1 exactly, with a one-line refusal and no x.wav written.
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.contains (c.refusal)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line";
        EXPECT_FALSE (file ("x.wav").exists());
    }
}

// The summary's loudness: BS.1770 integrated, input and output; at the
// defaults the output is the input 1 dB down. Silence has none.
TEST_F (RenderTest, TheSummaryGivesTheIntegratedLoudnessOfInputAndOutput)
{
    // A 3 s 1 kHz sine at -23 dBFS on two channels, which must read -23 LUFS.
    const auto in = writeWav ("in.wav", 2, 1000.0, (float) std::pow (10.0, -23.0 / 20.0), 3.0);
    const auto json = report ({ in.getFullPathName(), file ("out.wav").getFullPathName() });
    EXPECT_NEAR ((double) json["inputLoudnessLufs"], -23.0, 0.1);
    // At the defaults the output is 1 dB down, so -24.
    EXPECT_NEAR ((double) json["outputLoudnessLufs"], -24.0, 0.1);

    // "  loudness  input -23.00 LUFS, output -24.00 LUFS (-1.00 dB)"
    const auto text = run ({ in.getFullPathName(), file ("out2.wav").getFullPathName() }).err;
    // The text between "loudness  input " and the line's end. getDoubleValue reads the number at
    // the front of each part.
    const auto line = text.fromFirstOccurrenceOf ("loudness  input ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_NEAR (line.getDoubleValue(), -23.0, 0.1) << text;
    EXPECT_NEAR (line.fromFirstOccurrenceOf ("output ", false, false).getDoubleValue(), -24.0, 0.1) << text;
    EXPECT_NEAR (line.fromFirstOccurrenceOf ("LUFS (", false, false).getDoubleValue(), -1.0, 0.05) << text;

    // Amplitude 0, so the file is silent.
    const auto silent = writeWav ("silent.wav", 1, 1000.0, 0.0f, 1.0);
    const auto none = report ({ silent.getFullPathName(), file ("out3.wav").getFullPathName() });
    // The key must be there, holding null rather than a number.
    ASSERT_TRUE (none.hasProperty ("inputLoudnessLufs"));
    EXPECT_TRUE (none["inputLoudnessLufs"].isVoid()) << "null";
    EXPECT_TRUE (none["outputLoudnessLufs"].isVoid()) << "null";
}
