// The measurement sheet: its analysis on signals whose answer is known, its
// panels against what the plug-in's settings imply, and the command line.

#include "../plugin/TestHelpers.h"

#include "Measure.h"
#include "MeasureSheet.h"
#include "engine/SignalChain.h"

#include <functional>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// A component of a test signal. A frequency of 0 is read as a constant offset of the given
// amplitude rather than a sine, which is how the alias cases add DC.
struct Tone
{
    // The phase is in radians and is added to the sine's argument; with two values in a brace list
    // it stays 0, so the component starts at zero.
    double frequencyHz, amplitude, phase = 0.0;
};

// Sums every component in double for each sample and rounds the total to float once. For example,
// {1000 Hz, 0.5} at 48000 Hz gives 0.5 sin (2 pi 12 / 48) = 0.5 at sample 12.
std::vector<float> signalOf (const std::vector<Tone>& components, int numSamples, double sampleRate)
{
    std::vector<float> x ((size_t) numSamples, 0.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        double sum = 0.0;

        // A component at exactly 0 Hz adds its amplitude to every sample; any other frequency adds
        // a sine, phase included.
        for (const auto& c : components)
            sum += c.amplitude * (c.frequencyHz == 0.0 ? 1.0 : std::sin (2.0 * pi * c.frequencyHz * i / sampleRate + c.phase));

        x[(size_t) i] = (float) sum;
    }

    return x;
}

// 2^14 = 16384 samples per analysed spectrum. At 48 kHz one bin is 48000 / 16384 = 2.9297 Hz wide,
// and the bin-exact tests below reuse this order.
constexpr int order = 14;

// Builds a 2^order-sample signal and analyses it with the three-argument Spectrum constructor,
// which names no window, unlike the worst-alias test that passes Window::none.
Measure::Spectrum spectrumOf (const std::vector<Tone>& components, double sampleRate)
{
    const auto x = signalOf (components, 1 << order, sampleRate);
    return Measure::Spectrum (x.data(), order, sampleRate);
}

// Amplitude ratio to decibels: 0.5 gives -6.02 dB and 0.01 gives -40 dB. A gain of 0 gives minus
// infinity.
double db (double gain) { return 20.0 * std::log10 (gain); }

// Total harmonic distortion (2nd to 10th) of y = curve (A sin t), from the
// curve's Fourier series: what the character settings imply.
double curveThdDb (const std::function<double (double)>& curve, double amplitude)
{
    // Samples one period of the input sine at 8192 points. The sum 2/N sum y sin (k t)
    // approximates the k-th Fourier sine coefficient. Only sine terms are taken, which matches
    // curves that are odd functions, such as the atan curves below, whose output has no cosine
    // terms.
    constexpr int points = 8192;
    // Index 0 is never used. Indices 1 to 10 hold the fundamental and the 2nd to 10th harmonics.
    std::vector<double> b (11, 0.0);

    for (int m = 0; m < points; ++m)
    {
        const auto t = 2.0 * pi * m / points;
        const auto y = curve (amplitude * std::sin (t));

        for (int k = 1; k <= 10; ++k)
            b[(size_t) k] += 2.0 / points * y * std::sin (k * t);
    }

    // The root of the summed powers of harmonics 2 to 10, over the fundamental's magnitude. If b3
    // is 0.01 b1 and the rest are zero, the result is -40 dB. Even terms of an odd curve come out
    // near zero.
    double sum = 0.0;

    for (int k = 2; k <= 10; ++k)
        sum += b[(size_t) k] * b[(size_t) k];

    return db (std::sqrt (sum) / std::abs (b[1]));
}

// The chain's filters are bilinear first-order designs at the host rate ("os"
// off): a low-pass at fc has |H|^2 = 1 / (1 + (tan (pi f / fs) / tan (pi fc / fs))^2),
// a high-pass the same with the ratio turned over; both -3.01 dB at fc.
double lowPassDb (double hz, double cutOffHz, double sampleRate)
{
    // At hz equal to cutOffHz the ratio is 1, so the result is -10 log10 2 = -3.01 dB. Worked
    // example: 1 kHz against a 20 kHz corner at 48 kHz gives tan (pi/48) / tan (5 pi/12) = 0.0656
    // / 3.732 = 0.0176, which is -0.0013 dB.
    return -10.0 * std::log10 (1.0 + std::pow (std::tan (pi * hz / sampleRate) / std::tan (pi * cutOffHz / sampleRate), 2.0));
}

double highPassDb (double hz, double cutOffHz, double sampleRate)
{
    // The inverted ratio: 1 kHz above a 20 Hz corner at 48 kHz gives 0.0013 / 0.0656 = 0.020,
    // which is -0.0017 dB.
    return -10.0 * std::log10 (1.0 + std::pow (std::tan (pi * cutOffHz / sampleRate) / std::tan (pi * hz / sampleRate), 2.0));
}

// The four cut-off settings of the chain. The defaults are the open 20 Hz and 20 kHz ends. The
// same values are written into a processor and used to predict its response, so the expectation
// always matches what was set.
struct FilterSettings
{
    // Brace lists fill these in this order: pre low cut, pre high cut, post low cut, post high
    // cut. The cases below rely on it.
    float preLowCutHz = 20.0f, preHighCutHz = 20000.0f, postLowCutHz = 20.0f, postHighCutHz = 20000.0f;

    void applyTo (GuipluginAudioProcessor& p) const
    {
        setPlain (p, ParameterIds::preLowCut, preLowCutHz);
        setPlain (p, ParameterIds::preHighCut, preHighCutHz);
        setPlain (p, ParameterIds::postLowCut, postLowCutHz);
        setPlain (p, ParameterIds::postHighCut, postHighCutHz);
    }

    // Treats the four filters as one cascade by adding their dB. With the defaults at 1 kHz and 48
    // kHz: 2 x -0.0017 + 2 x -0.0013 = -0.006 dB, the figure the static-curve test quotes.
    double gainDbAt (double hz, double sampleRate) const
    {
        return highPassDb (hz, preLowCutHz, sampleRate) + lowPassDb (hz, preHighCutHz, sampleRate)
             + highPassDb (hz, postLowCutHz, sampleRate) + lowPassDb (hz, postHighCutHz, sampleRate);
    }
};
} // namespace

//==============================================================================
TEST (MeasureAnalysis, HarmonicsOfKnownSignals)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        const char* name;
        std::vector<Tone> components;
        double fundamentalHz, thdDb;
    };

    // The expected THD follows from the amplitude ratios: 0.005 / 0.5 = 0.01 gives -40 dB. hypot
    // (0.01, 0.005) gives -38.06 dB. A 10 kHz tone at 0.05 gives -20 dB, so the 10th harmonic is
    // counted. The 997.3 Hz fundamental falls between bins, so leakage has to be handled.
    const Case cases[] = {
        { "2nd harmonic 40 dB down", { { 1000.0, 0.5 }, { 2000.0, 0.005, 0.7 } }, 1000.0, -40.0 },
        { "2nd and 3rd, power sum", { { 1000.0, 0.5 }, { 2000.0, 0.005 }, { 3000.0, 0.0025, 1.1 } }, 1000.0, db (std::hypot (0.01, 0.005)) },
        { "10th harmonic counts", { { 1000.0, 0.5 }, { 10000.0, 0.05 } }, 1000.0, -20.0 },
        { "off-bin fundamental, 3rd 60 dB down", { { 997.3, 0.25 }, { 3 * 997.3, 0.00025 } }, 997.3, -60.0 },
        { "near full scale, 5th 80 dB down", { { 1000.0, 0.99 }, { 5000.0, 0.99e-4 } }, 1000.0, -80.0 },
    };

    for (const auto& c : cases)
    {
        // Names the failing case in gtest's output, since all cases share the same checks.
        SCOPED_TRACE (c.name);
        // Each case builds its own windowed 2^14-point spectrum at 48 kHz and asks for harmonics
        // of the known fundamental.
        const auto h = Measure::harmonicsOf (spectrumOf (c.components, rate), c.fundamentalHz);
        EXPECT_NEAR (h.thdDb, c.thdDb, 0.02);
        // fundamentalDb is absolute: the peak amplitude in dBFS, for example 0.5 gives -6.02 dB.
        EXPECT_NEAR (h.fundamentalDb, db (c.components.front().amplitude), 0.01);
        // One entry for each harmonic from the 2nd to the 10th.
        ASSERT_EQ (h.harmonicDb.size(), 9u);
    }

    // A pure sine has no harmonics; neither has one whose only overtone is the 11th.
    EXPECT_LT (Measure::harmonicsOf (spectrumOf ({ { 1000.0, 0.5 } }, rate), 1000.0).thdDb, -100.0);
    // The 11th harmonic at 11 kHz lies past the 10th, so it adds nothing to the THD.
    EXPECT_LT (Measure::harmonicsOf (spectrumOf ({ { 1000.0, 0.5 }, { 11000.0, 0.1 } }, rate), 1000.0).thdDb, -100.0);

    // harmonicDb is relative to the fundamental and starts at the 2nd harmonic. Index 0 is the 2nd
    // (0.005 / 0.5 gives -40 dB) and index 5 is the 7th (0.0005 / 0.5 gives -60 dB).
    const auto h = Measure::harmonicsOf (spectrumOf ({ { 1000.0, 0.5 }, { 2000.0, 0.005 }, { 7000.0, 0.0005 } }, rate), 1000.0);
    EXPECT_NEAR (h.harmonicDb[0], -40.0, 0.01) << "2nd";
    EXPECT_NEAR (h.harmonicDb[5], -60.0, 0.01) << "7th";
    // No 3rd harmonic was added, so its slot reads as noise far below.
    EXPECT_LT (h.harmonicDb[1], -100.0) << "3rd";
}

TEST (MeasureAnalysis, AliasEnergyIsWhatLiesOnNoHarmonic)
{
    // At 44.1 kHz a 15 kHz fundamental has its 2nd harmonic (30 kHz) beyond Nyquist. So every
    // other line in the spectrum counts as alias.
    constexpr double rate = 44100.0;
    struct Case
    {
        const char* name;
        std::vector<Tone> components;
        double fundamentalHz, aliasDb;
    };

    // The expected levels are relative to the fundamental's 0.5. Two tones at 0.005 sum as hypot
    // (0.01, 0.01), which is -36.99 dB. 0.00015811 / 0.5 is -70 dB. The 10 kHz line is the 2nd
    // harmonic of 5 kHz and so is left out, and so is the DC offset.
    const Case cases[] = {
        { "one tone 60 dB down", { { 15000.0, 0.5 }, { 1234.0, 0.0005 } }, 15000.0, -60.0 },
        { "two tones, power sum", { { 15000.0, 0.5 }, { 900.0, 0.005 }, { 14100.0, 0.005, 0.4 } }, 15000.0, db (std::hypot (0.01, 0.01)) },
        { "harmonic below Nyquist left out", { { 5000.0, 0.5 }, { 10000.0, 0.05 }, { 3000.0, 0.00015811 } }, 5000.0, -70.0 },
        { "DC left out", { { 15000.0, 0.5 }, { 0.0, 0.1 }, { 7777.0, 0.005 } }, 15000.0, -40.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A 0.05 dB tolerance, wider than in the harmonic test, since these tones lie off the bin
        // grid.
        EXPECT_NEAR (Measure::aliasEnergyDb (spectrumOf (c.components, rate), c.fundamentalHz), c.aliasDb, 0.05);
    }

    // A lone fundamental leaves only window leakage and rounding noise.
    EXPECT_LT (Measure::aliasEnergyDb (spectrumOf ({ { 15000.0, 0.5 } }, rate), 15000.0), -100.0);
}

TEST (MeasureAnalysis, BinExactTonesHaveAnOddNumberOfPeriods)
{
    // k is the expected number of whole periods in 2^order samples; the expected frequency is k x
    // rate / 2^order.
    struct Case { double wantedHz; int order; double sampleRate; double k; };
    // 15 kHz at 44.1 kHz is 15000 x 16384 / 44100 = 5572.6 bins. The odd neighbours are 5571 (1.6
    // away) and 5573 (0.4 away), so 5573 is kept. A 0 Hz request still gets one period, and 30 kHz
    // is held to bin 511, just under Nyquist's 512.
    const Case cases[] = {
        { 15000.0, 14, 44100.0, 5573.0 },   // 5572.6 bins: the odd neighbours are 5571 and 5573
        { 15000.0, 14, 48000.0, 5119.0 },   // exactly 5120: both neighbours as near, the lower kept
        { 1000.0, 10, 48000.0, 21.0 },      // 21.33 bins
        { 0.0, 12, 48000.0, 1.0 },          // at least one period
        { 30000.0, 10, 48000.0, 511.0 },    // beyond Nyquist: the last odd bin inside the band
    };

    for (const auto& c : cases)
    {
        // Names the failing case in gtest's output, since all cases share the same check.
        SCOPED_TRACE (juce::String (c.wantedHz) + " Hz, 2^" + juce::String (c.order) + " at " + juce::String (c.sampleRate));
        // EXPECT_DOUBLE_EQ requires the returned value to equal k x rate / 2^order to within a few
        // ulps. An odd k shares no factor with a power-of-two length, so h x k mod n takes every
        // value as h varies.
        EXPECT_DOUBLE_EQ (Measure::binExactHz (c.wantedHz, c.order, c.sampleRate), c.k * c.sampleRate / (1 << c.order));
    }
}

TEST (MeasureAnalysis, WorstAliasIsTheLoudestBinOnNoHarmonicWithTheHarmonicThatFoldsThere)
{
    // A bin-exact tone with no window: each component on its own bin, so an
    // alias one bin from the fundamental is read as exactly as one far away.
    constexpr double rate = 48000.0;
    // n is 16384 samples, so one bin is 48000 / 16384 = 2.9297 Hz.
    constexpr int n = 1 << order;
    // 15 kHz gives exactly 5120 bins, which is even, so the lower odd neighbour is used: 5119
    // bins, or 14997.07 Hz.
    const auto f0 = Measure::binExactHz (15000.0, order, rate);
    const auto k = (int) std::lround (f0 * n / rate);   // 5119
    const auto bin = rate / n;
    // Bin of the h-th harmonic after folding: h x k wraps modulo n, and bins above n/2 mirror to n
    // - b. For example, the 3rd: 15357 mirrors to 1027 (3008.8 Hz). The 5th: 25595 mod 16384 =
    // 9211 mirrors to 7173. The 7th: 35833 mod 16384 = 3065. The product is taken in long long.
    const auto foldedBin = [&] (int h) { const auto b = (int) (((long long) h * k) % n); return std::min (b, n - b); };

    struct Case
    {
        const char* name;
        std::vector<Tone> components;
        double worstDb, worstHz;
        int harmonic;
    };

    // Levels are relative to the 0.5 fundamental. 0.5 x 0.00316228 gives -50 dB, 0.5e-4 gives -80
    // dB, 0.5e-3 gives -60 dB, and 0.5e-5 gives -100 dB. A harmonic of 0 means the expected
    // harmonic is found by the search below. The last case sits on bin 1001 with its 2nd harmonic
    // on 2002, both below Nyquist, and a -60 dB line on bin 1027.
    const Case cases[] = {
        { "3rd harmonic folded, 50 dB down", { { f0, 0.5 }, { foldedBin (3) * bin, 0.5 * 0.00316228, 0.3 }, { foldedBin (5) * bin, 0.5e-4 } },
          -50.0, foldedBin (3) * bin, 3 },
        { "the louder of two, the 7th", { { f0, 0.5 }, { foldedBin (3) * bin, 0.5e-4 }, { foldedBin (7) * bin, 0.5e-3, 1.0 } },
          -60.0, foldedBin (7) * bin, 7 },
        { "one bin from the fundamental", { { f0, 0.5 }, { f0 + bin, 0.5e-5 } }, -100.0, f0 + bin, 0 },
        { "a harmonic below Nyquist is no alias", { { 1001.0 * bin, 0.5 }, { 2002.0 * bin, 0.05 }, { 1027.0 * bin, 0.5e-3 } },
          -60.0, 1027.0 * bin, 0 },
    };

    for (const auto& c : cases)
    {
        // Names the failing case in gtest's output, since all cases share the same checks.
        SCOPED_TRACE (c.name);
        const auto x = signalOf (c.components, n, rate);
        // Every tone here has a whole number of periods in the 2^14 samples, so without a window
        // each one fills a single bin. That lets an alias one bin from the fundamental be read
        // exactly.
        const Measure::Spectrum spectrum (x.data(), order, rate, Measure::Spectrum::Window::none);
        const auto fundamentalHz = c.components.front().frequencyHz;
        const auto worst = Measure::worstAliasOf (spectrum, fundamentalHz);

        EXPECT_NEAR (worst.levelDb, c.worstDb, 0.01);
        EXPECT_NEAR (worst.frequencyHz, c.worstHz, 1.0e-6);

        // The harmonic search uses k, the fundamental's bin count, so it is only checked for the
        // cases built on f0.
        if (fundamentalHz == f0)
        {
            // Every bin is the fold of some harmonic: the lowest, by trying them in turn.
            const auto b = (int) std::lround (c.worstHz / bin);
            // Starts at the 2nd harmonic and steps up until h x k mod n lands on the worst bin or
            // its mirror. Since k is odd and n a power of two, some h below n always does.
            int lowest = 2;

            while ((long long) lowest * k % n != b && (long long) lowest * k % n != n - b)
                ++lowest;

            // Cases that name a harmonic must agree with the search; cases that give 0 compare
            // with the search alone.
            EXPECT_EQ (worst.harmonic, c.harmonic > 0 ? c.harmonic : lowest);
            EXPECT_EQ (worst.harmonic, lowest);
        }
    }

    // The fold is found for any odd k: the 1001st harmonic of a tone on bin 5119.
    const auto x = signalOf ({ { f0, 0.5 }, { foldedBin (1001) * bin, 0.005 } }, n, rate);
    // 1001 x 5119 = 5124119, which is 12311 mod 16384, mirrored to bin 4073. So worstAliasOf has
    // to search harmonics at least up to the 1001st.
    const Measure::Spectrum spectrum (x.data(), order, rate, Measure::Spectrum::Window::none);
    EXPECT_EQ (Measure::worstAliasOf (spectrum, f0).harmonic, 1001);
    // 0.005 / 0.5 is -40 dB, and it is the only line besides the fundamental.
    EXPECT_NEAR (Measure::aliasEnergyDb (spectrum, f0), -40.0, 0.01);

    // Nothing but the tone: no alias.
    const auto pure = signalOf ({ { f0, 0.5 } }, n, rate);
    // A single bin-exact tone without a window leaves no line elsewhere, so the worst alias is
    // rounding noise.
    EXPECT_LT (Measure::worstAliasOf (Measure::Spectrum (pure.data(), order, rate, Measure::Spectrum::Window::none), f0).levelDb, -120.0);
}

TEST (MeasureAnalysis, LevelsAndTonesOfSines)
{
    constexpr double rate = 48000.0;

    // 40 whole periods of 1 kHz.
    const auto sine = signalOf ({ { 1000.0, 0.5 } }, 1920, rate);
    // The expected value is db (0.5), the peak amplitude in dB. An RMS reading would give -9.03 dB
    // instead.
    EXPECT_NEAR (Measure::sineLevelDb (sine.data(), (int) sine.size()), db (0.5), 0.001);

    // A tone's amplitude over a stretch that is no whole number of its periods,
    // beside another tone.
    const auto mixed = signalOf ({ { 137.0, 0.25, 0.3 }, { 411.0, 0.1 } }, 4801, rate);
    EXPECT_NEAR (std::abs (Measure::toneAt (mixed.data(), (int) mixed.size(), 137.0, rate)), 0.25, 1.0e-4);
    EXPECT_NEAR (std::abs (Measure::toneAt (mixed.data(), (int) mixed.size(), 411.0, rate)), 0.1, 1.0e-4);

    // 4321 Hz lies between bins of the 2^14 grid, so amplitudeAt has to correct for the window and
    // the offset from the bin.
    const auto spectrum = spectrumOf ({ { 1000.0, 0.5 }, { 4321.0, 0.01 } }, rate);
    EXPECT_NEAR (spectrum.amplitudeAt (1000.0), 0.5, 1.0e-4);
    EXPECT_NEAR (spectrum.amplitudeAt (4321.0), 0.01, 1.0e-5);
}

//==============================================================================
class MeasurePanels : public ProcessorTest
{
protected:
    // Host rate for the panel tests that do not choose their own.
    static constexpr double rate = 48000.0;
};

TEST_F (MeasurePanels, AtSmashZeroTheStaticCurveIsALineOffsetByTheChainGain)
{
    // "AttacK power" on: the side chain is scaled by a quarter of "Smash", so
    // at 0 nothing is reduced. The gain is "Crust" + (Smash - 1) + Smash / 1.5
    // + ("Output Gain" + 10) dB, and the open filters' 0.006 dB at 1 kHz.
    struct Case { const char* name; float crustDb, outputGainDb; };
    // The expected gain from the formula above: the defaults give 0 - 1 + (-10 + 10) = -1 dB.
    // "Crust +3, Output Gain -14" gives 3 - 1 - 4 = -2 dB. Both include the filters' -0.006 dB.
    const Case cases[] = {
        { "defaults", 0.0f, -10.0f },
        { "Crust +3, Output Gain -14", 3.0f, -14.0f },
        { "Crust -12, Output Gain 0", -12.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh processor per case, so no setting leaks from one case into the next.
        GuipluginAudioProcessor p;
        setPlain (p, ParameterIds::crust, c.crustDb);
        setPlain (p, ParameterIds::outputGain, c.outputGainDb);
        const auto curve = Measure::measureStaticCurve (p, rate);
        const auto gainDb = c.crustDb - 1.0 + c.outputGainDb + 10.0 + FilterSettings().gainDbAt (Measure::toneHz, rate);

        // 67 levels from -60 to +6 dBFS is 66 steps of 1 dB.
        ASSERT_EQ (curve.inputDb.size(), 67u);
        EXPECT_EQ (curve.inputDb.front(), -60.0);
        EXPECT_EQ (curve.inputDb.back(), 6.0);

        for (size_t i = 0; i < curve.inputDb.size(); ++i)
        {
            // Output minus input must be one constant at every level, which is what a line offset
            // by the chain gain means.
            EXPECT_NEAR (curve.outputDb[i] - curve.inputDb[i], gainDb, 0.002) << curve.inputDb[i] << " dBFS";
            // An exact zero is expected: with the side chain scaled to nothing the detector never
            // reduces.
            EXPECT_EQ (curve.gainReductionDb[i], 0.0) << curve.inputDb[i] << " dBFS";
        }
    }
}

TEST_F (MeasurePanels, AtSmashFifteenTheReductionGrowsWithLevel)
{
    // The curve has to rise in both detector modes; the exact ratio is checked only with AttacK
    // power off.
    for (const bool attackOn : { true, false })
    {
        SCOPED_TRACE (attackOn ? "AttacK power on" : "AttacK power off");
        GuipluginAudioProcessor p;
        setPlain (p, ParameterIds::smash, 15.0f);
        setPlain (p, ParameterIds::attackPower, attackOn ? 1.0f : 0.0f);
        const auto curve = Measure::measureStaticCurve (p, rate);

        // At -60 dBFS the detector stays below threshold; at +6 dBFS it reduces by more than 10
        // dB.
        EXPECT_LT (curve.gainReductionDb.front(), 0.01);
        EXPECT_GT (curve.gainReductionDb.back(), 10.0);

        // Each 1 dB step may lose at most 0.01 dB of reduction, which allows for measurement noise
        // but no real dip.
        for (size_t i = 1; i < curve.inputDb.size(); ++i)
            EXPECT_GE (curve.gainReductionDb[i], curve.gainReductionDb[i - 1] - 0.01) << curve.inputDb[i] << " dBFS";

        if (! attackOn)
        {
            // The detector hears the programme after the input gain of
            // Smash - 1 = 14 dB; above the 0 dB threshold the ratio 16 takes
            // 15/16 of the excess. A sine's peaks set the level.
            for (const auto levelDb : { -10.0, -5.0, 0.0, 6.0 })
                EXPECT_NEAR (Measure::gainReductionAt (curve, levelDb), (levelDb + 14.0) * 15.0 / 16.0, 0.1) << levelDb << " dBFS";
        }
    }
}

TEST_F (MeasurePanels, FrequencyResponseIsTheChainGainThroughTheFourFirstOrderFilters)
{
    // At -40 dBFS and "Smash" 0 the chain is linear: its -1 dB and the filters.
    struct Case { const char* name; FilterSettings filters; };
    // Each corner is set to 1 kHz so that its -3.01 dB point falls on a measured frequency, or
    // both pre filters are narrowed at once.
    const Case cases[] = {
        { "defaults", {} },
        { "Post HighCut 1 kHz", { 20.0f, 20000.0f, 20.0f, 1000.0f } },
        { "Post LoCut 1 kHz", { 20.0f, 20000.0f, 1000.0f, 20000.0f } },
        { "Pre LoCut 200 Hz, Pre HiCut 10 kHz", { 200.0f, 10000.0f, 20.0f, 20000.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GuipluginAudioProcessor p;
        // Writes all four cut-offs, including the open defaults, so the prediction and the
        // processor agree.
        c.filters.applyTo (p);
        const auto response = Measure::measureFrequencyResponse (p, rate);

        // 61 frequencies from 20 Hz to 20 kHz.
        ASSERT_EQ (response.frequencyHz.size(), 61u);
        EXPECT_EQ (response.frequencyHz.front(), 20.0);
        EXPECT_EQ (response.frequencyHz.back(), 20000.0);

        for (size_t i = 0; i < response.frequencyHz.size(); ++i)
        {
            const auto f = response.frequencyHz[i];
            // The chain's -1 dB at Smash 0 plus the four first-order responses, to within 0.005 dB
            // at every frequency.
            EXPECT_NEAR (response.magnitudeDb[i], -1.0 + c.filters.gainDbAt (f, rate), 0.005) << f << " Hz";

            // The plain statement: a first-order Post HighCut at 1 kHz is 3 dB down there.
            if (c.filters.postHighCutHz == 1000.0f && f == 1000.0)
            {
                // Besides the -3.01 dB of the 1 kHz low-pass, the three open filters cost about
                // 0.005 dB at 1 kHz, which is well inside the 0.02 dB tolerance.
                EXPECT_NEAR (response.magnitudeDb[i] - (-1.0), -3.01, 0.02);
            }
        }
    }
}

TEST_F (MeasurePanels, ThdRisesFromTypeOneToTypeFourAsTheCurvesImply)
{
    // Types II to IV are (2/pi) atan (2x), (1/pi) atan (5x) and (1/pi) atan (10x)
    // ahead of the compressor, which at "Smash" 0 passes the signal linearly.
    struct Case { const char* name; const char* id; std::function<double (double)> curve; };
    const Case cases[] = {
        { "Type I", ParameterIds::typeA, {} },
        { "Type II", ParameterIds::typeB, [] (double x) { return 2.0 / pi * std::atan (2.0 * x); } },
        { "Type III", ParameterIds::typeC, [] (double x) { return 1.0 / pi * std::atan (5.0 * x); } },
        { "Type IV", ParameterIds::typeD, [] (double x) { return 1.0 / pi * std::atan (10.0 * x); } },
    };

    double previousDb = -1000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GuipluginAudioProcessor p;
        setPlain (p, ParameterIds::typeA, 0.0f);
        setPlain (p, c.id, 1.0f);
        const auto h = Measure::measureHarmonics (p, rate);

        if (c.curve)
            EXPECT_NEAR (h.levels.thdDb, curveThdDb (c.curve, Measure::dbToGain (Measure::harmonicsLevelDb)), 0.05);
        else
            EXPECT_LT (h.levels.thdDb, -100.0);

        // Each type needs at least 3 dB more THD than the one before it.
        EXPECT_GT (h.levels.thdDb, previousDb + 3.0);
        previousDb = h.levels.thdDb;
        EXPECT_FALSE (h.spectrumHz.empty());
        EXPECT_EQ (h.spectrumHz.size(), h.spectrumDb.size());
    }
}

TEST_F (MeasurePanels, ReleaseFollowsTheFiftyMillisecondStepAtEveryRate)
{
    // The compressor's release is fixed at 50 ms, by its rule the time in
    // which a step is 63.3 % done; its attack is instant or 20 us, so the
    // reduction is there as soon as the tone's first peak (0.25 ms).
    struct Case { const char* name; double sampleRate; float os; bool attackOn; };
    // The "os" values 0, 1, 2 and 3 are the choices off, 2x, 4x and 8x, as the title and aliasing
    // tests show.
    const Case cases[] = {
        { "48 kHz, AttacK on", 48000.0, 0.0f, true },
        { "48 kHz, AttacK off", 48000.0, 0.0f, false },
        { "44.1 kHz, 4x", 44100.0, 2.0f, true },
        { "96 kHz, 2x, AttacK off", 96000.0, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GuipluginAudioProcessor p;
        setPlain (p, ParameterIds::smash, 15.0f);
        setPlain (p, ParameterIds::attackPower, c.attackOn ? 1.0f : 0.0f);
        setPlain (p, ParameterIds::oversampling, c.os);
        // measureTimeResponse is run at the case's own rate, so the 50 ms has to hold whatever the
        // rate and oversampling.
        const auto r = Measure::measureTimeResponse (p, c.sampleRate);

        EXPECT_NEAR (r.releaseMs, 50.0, 0.5);
        EXPECT_LT (r.attackMs, 0.6);
        // The time axis starts timeBeforeMs before the step up.
        EXPECT_NEAR (r.timeMs.front(), -Measure::timeBeforeMs, 0.5);
        // The time axis runs on past the end of the high stretch for about timeAfterMs.
        EXPECT_GT (r.timeMs.back(), Measure::timeHighMs + Measure::timeAfterMs - 0.5);
    }

    GuipluginAudioProcessor quiet;
    const auto r = Measure::measureTimeResponse (quiet, rate);
    // At Smash 0 there is no reduction to time, so both times are NaN rather than 0.
    EXPECT_TRUE (std::isnan (r.attackMs) && std::isnan (r.releaseMs)) << "no reduction at Smash 0, nothing to time";
}

namespace
{
// A detector made of the chain's own parts, at the host rate: the side
// chain's ladder high-pass feeding the compressor as the chain sets it up
// (AttacK power on). With cornerScale above 1 the ladder runs with the
// coefficients of a lower rate, its corner cornerScale x 40 Hz: what running
// it at an oversampled rate with the host rate's coefficients did.
std::vector<double> modelDetectorCurve (const Measure::ToneSteps& steps, double sampleRate, float smash, double cornerScale)
{
    using Fet = Pellam::Compressor::Fet<float>;
    // The corner is cornerScale x 40 Hz: coefficients made for sampleRate / cornerScale but run at
    // sampleRate. A scale of 8 puts it at 320 Hz.
    SideChainLadder ladder (Voicing::sideChainCutoffHz, Voicing::sideChainResonance);
    ladder.setSampleRate (sampleRate / cornerScale);
    Fet fet;
    // These settings mirror the chain's AttacK power on setup, with the input and output gains
    // derived from Smash the same way.
    fet.init ((float) sampleRate);
    fet.setRatio (Fet::RatioAll);
    fet.setRelease (Fet::Release50ms);
    fet.setAttack (Fet::AttackInstant);
    fet.setSideChain (true);
    fet.setInput (smash - Voicing::smashInputOffsetDb);
    fet.setOutput (smash / Voicing::smashOutputDivisorAttackOn);

    // Blocks of detectorBlockSize samples. Tone windows start and end on block edges (checked
    // below), so every block belongs to one window.
    std::vector<float> block (Measure::detectorBlockSize), side (Measure::detectorBlockSize);
    std::vector<double> sums;

    // Only whole blocks are processed; a tail shorter than a block is dropped.
    for (size_t start = 0; start + block.size() <= steps.signal.size(); start += block.size())
    {
        for (size_t i = 0; i < block.size(); ++i)
        {
            block[i] = steps.signal[start + i];
            // Side chain input: the ladder's high-passed copy scaled by Smash. At Smash 0 it is
            // zero and nothing is reduced.
            side[i] = ladder.processSample (block[i]) * smash * Voicing::smashSideChainScale;
        }

        fet.processMonoBlock (block.data(), side.data(), block.size());
        float peakDb = 0.0f;
        double sumDb = 0.0;
        // The peak figure is read but not used; only the block's summed reduction goes on.
        fet.takeReductionStats (peakDb, sumDb);
        sums.push_back (sumDb);
    }

    // Turns the per-block sums into one mean reduction per tone window, one value per tone
    // frequency.
    return Measure::meanPerWindow (steps, sums);
}

// Finds the first tone within 2 % of hz; 1000 Hz matches any tone from 980 to 1020 Hz.
double reductionAt (const Measure::DetectorResponse& r, size_t choice, double hz)
{
    for (size_t i = 0; i < r.frequencyHz.size(); ++i)
        if (std::abs (r.frequencyHz[i] - hz) < 0.02 * hz)
            return r.meanReductionDb[choice][i];

    // A non-fatal failure: the test goes on with 0 dB, so later checks still run and report.
    ADD_FAILURE() << "no tone at " << hz << " Hz";
    return 0.0;
}

// How far the "os" choices may differ with AttacK power on (instant attack):
// at 10 kHz "os" off misses a little of the peaks between samples.
constexpr double detectorToleranceDb = 0.3;
} // namespace

TEST_F (MeasurePanels, TheDetectorMeasureSeesACornerThatMovesWithTheOversamplingRatio)
{
    // The tones are made at -10 dBFS for a 48 kHz host.
    const auto steps = Measure::detectorTones (rate, -10.0);

    ASSERT_EQ (steps.frequencyHz.size(), 24u);
    EXPECT_EQ (steps.frequencyHz.front(), Measure::detectorLowHz);
    EXPECT_NEAR (steps.frequencyHz.back(), Measure::detectorHighHz, 1.0e-6);

    for (const auto& w : steps.windows)
    {
        // Block-aligned windows keep every block inside one tone's window, which
        // modelDetectorCurve's per-block sums rely on.
        EXPECT_EQ (w.start % Measure::detectorBlockSize, 0);
        EXPECT_EQ (w.length % Measure::detectorBlockSize, 0);
    }

    // The old fault: the corner at 40, 80, 160 and 320 Hz for off to 8x.
    Measure::DetectorResponse moving, fixed;

    // Four runs for each curve set: the moving one with the corner scaled per choice, the fixed
    // one always at scale 1.
    for (const auto scale : { 1.0, 2.0, 4.0, 8.0 })
    {
        moving.meanReductionDb.push_back (modelDetectorCurve (steps, rate, 12.0f, scale));
        fixed.meanReductionDb.push_back (modelDetectorCurve (steps, rate, 12.0f, 1.0));
    }

    moving.frequencyHz = fixed.frequencyHz = steps.frequencyHz;

    // Four identical runs differ nowhere, so their spread has to be exactly 0.
    EXPECT_EQ (Measure::spreadDb (fixed), 0.0);
    // With the moving corner the choices differ by over 3 dB, ten times the allowed tolerance.
    EXPECT_GT (Measure::spreadDb (moving), 10.0 * detectorToleranceDb);

    // The 40 Hz corner costs little above 200 Hz, the 320 Hz corner a lot;
    // both agree where neither reaches.
    EXPECT_GT (reductionAt (moving, 0, 1000.0), 6.0);
    EXPECT_LT (reductionAt (moving, 0, 1000.0) - reductionAt (moving, 0, 200.0), 1.0);
    EXPECT_GT (reductionAt (moving, 0, 200.0) - reductionAt (moving, 3, 200.0), 3.0);
    EXPECT_GT (reductionAt (moving, 0, 100.0) - reductionAt (moving, 3, 100.0), 5.0);
    EXPECT_NEAR (reductionAt (moving, 3, 5000.0), reductionAt (moving, 0, 5000.0), 0.5);
}

TEST_F (MeasurePanels, TheDetectorHearsTheSameAtEveryOversamplingChoice)
{
    // The side chain's 40 Hz high-pass (AttacK power on) shows at 50 Hz; with
    // AttacK power off the compressor hears its own input, the whole band,
    // and its 20 us attack takes a 10 kHz peak whole at 48 kHz but not
    // oversampled (0.74 dB less reduction at 8x), so it gets a wider margin.
    struct Case
    {
        const char* name;
        double sampleRate;
        std::vector<std::pair<const char*, float>> settings;
        bool highPassed;
        double toleranceDb;
    };

    const Case cases[] = {
        { "Smash 8, Post LoCut 30 Hz", 48000.0, { { ParameterIds::smash, 8.0f }, { ParameterIds::postLowCut, 30.0f } }, true,
          detectorToleranceDb },
        { "Smash 16, Type III, Dry/Wet 50 %, 4x, 44.1 kHz", 44100.0,
          { { ParameterIds::smash, 16.0f }, { ParameterIds::typeC, 1.0f }, { ParameterIds::dryWet, 50.0f }, { ParameterIds::oversampling, 2.0f } },
          true, detectorToleranceDb },
        { "Smash 12, AttacK power off", 48000.0, { { ParameterIds::smash, 12.0f }, { ParameterIds::attackPower, 0.0f } }, false, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GuipluginAudioProcessor p;

        // Each name-value pair is written as a plain value, in the order listed.
        for (const auto& [id, value] : c.settings)
            setPlain (p, id, value);

        // Saved so the check below can see that measuring all four choices leaves the processor on
        // its own choice.
        const auto ownChoice = plainValue (p, ParameterIds::oversampling);
        // The tone level is taken from the static curve so that the reduction at 1 kHz lands near
        // detectorReductionDb.
        const auto levelDb = Measure::detectorLevelFor (Measure::measureStaticCurve (p, c.sampleRate));
        const auto r = Measure::measureDetectorResponse (p, c.sampleRate, levelDb);

        EXPECT_EQ (plainValue (p, ParameterIds::oversampling), ownChoice) << "its own choice set again";
        ASSERT_EQ (r.choices, (juce::StringArray { "off", "2x", "4x", "8x" }));
        ASSERT_EQ (r.meanReductionDb.size(), 4u);
        // Spread is the most any choice differs from another; with AttacK power off its wider
        // margin of 1 dB applies.
        EXPECT_LT (Measure::spreadDb (r), c.toleranceDb);

        for (size_t choice = 0; choice < 4; ++choice)
        {
            SCOPED_TRACE (r.choices[(int) choice]);
            const auto at1k = reductionAt (r, choice, 1000.0);

            // The level puts 1 kHz 10 dB down: the static curve's 1 dB steps apart.
            EXPECT_GT (at1k, Measure::detectorReductionDb - 0.3);
            // The window around detectorReductionDb is lopsided: at most 0.3 dB under but up to
            // 2.5 dB over, since the level is chosen on 1 dB steps of the static curve.
            EXPECT_LT (at1k, Measure::detectorReductionDb + 2.5);
            EXPECT_NEAR (reductionAt (r, choice, 5000.0), at1k, 0.3);

            // With the high-pass in the side chain, 50 Hz gets at least 5 dB less reduction than 1
            // kHz. Without it the band is flat within 1 dB.
            if (c.highPassed)
                EXPECT_GT (at1k - reductionAt (r, choice, 50.0), 5.0);
            else
                EXPECT_LT (at1k - reductionAt (r, choice, 50.0), 1.0);
        }
    }

    // No reduction at all: the loudest level, and nothing to see.
    GuipluginAudioProcessor quiet;
    // With nothing reduced anywhere, detectorLevelFor falls back to its loudest level.
    const auto levelDb = Measure::detectorLevelFor (Measure::measureStaticCurve (quiet, rate));
    EXPECT_EQ (levelDb, Measure::detectorHighestDb);
    EXPECT_EQ (Measure::spreadDb (Measure::measureDetectorResponse (quiet, rate, levelDb)), 0.0);
}

TEST_F (MeasurePanels, AliasEnergyFallsFromOffToEightTimesWhateverTheSheetsSettings)
{
    // shaped sets an 8x choice (os 3), a 500 Hz post high cut, Type II and 30 % wet; plain keeps
    // every default.
    GuipluginAudioProcessor plain, shaped;
    setPlain (shaped, ParameterIds::postHighCut, 500.0f);
    setPlain (shaped, ParameterIds::typeB, 1.0f);
    setPlain (shaped, ParameterIds::dryWet, 30.0f);
    setPlain (shaped, ParameterIds::oversampling, 3.0f);

    const auto a = Measure::measureAliasing (plain, rate);
    const auto b = Measure::measureAliasing (shaped, rate);

    ASSERT_EQ (a.choices, (juce::StringArray { "off", "2x", "4x", "8x" }));
    EXPECT_EQ (a.sheetChoice, 0);
    // The sheet choice is the processor's own "os" setting, 0 for plain and 3 for shaped.
    EXPECT_EQ (b.sheetChoice, 3);

    // Four runs (two processors x two drives), four choices each. The loudest single alias bin
    // cannot exceed the power sum of all the alias bins.
    for (const auto* run : { &a.sheet, &a.fixedDrive, &b.sheet, &b.fixedDrive })
    {
        ASSERT_EQ (run->figures.size(), 4u);

        for (const auto& f : run->figures)
            EXPECT_LE (f.worst.levelDb, f.energyDb + 1.0e-9) << "one bin holds no more than all of them";
    }

    EXPECT_EQ (a.sheet.sampleRate, rate);
    // The sheet run is at the host rate, the fixed-drive run at aliasSampleRate.
    EXPECT_EQ (a.fixedDrive.sampleRate, Measure::aliasSampleRate);
    // The sheet runs depend on the processor's settings, so plain and shaped differ.
    EXPECT_NE (a.sheet.figures[0].energyDb, b.sheet.figures[0].energyDb) << "the sheet's own settings measured";

    for (size_t i = 0; i < 4; ++i)
    {
        // The fixed-drive runs must match between plain and shaped, so they ignore the sheet's
        // settings.
        EXPECT_NEAR (a.fixedDrive.figures[i].energyDb, b.fixedDrive.figures[i].energyDb, 1.0e-9) << a.choices[(int) i];
        EXPECT_NEAR (a.fixedDrive.figures[i].worst.levelDb, b.fixedDrive.figures[i].worst.levelDb, 1.0e-9) << a.choices[(int) i];

        if (i > 0)
        {
            // Each step up in oversampling must cut both the alias energy and the worst bin by
            // more than 3 dB.
            EXPECT_LT (a.fixedDrive.figures[i].energyDb, a.fixedDrive.figures[i - 1].energyDb - 3.0) << a.choices[(int) i];
            EXPECT_LT (a.fixedDrive.figures[i].worst.levelDb, a.fixedDrive.figures[i - 1].worst.levelDb - 3.0) << a.choices[(int) i];
        }
    }
}

TEST_F (MeasurePanels, WorstAliasOfTypeFourAloneIsTheCurvesFoldedThirdHarmonic)
{
    // "Smash" 0 and "os" off at 44.1 kHz: the chain is the open first-order
    // filters around (1/pi) atan (10 x), sampled at the host rate. A sine of
    // amplitude A through the curve has the odd harmonics b_h of its Fourier
    // series, each folded to h f0 modulo the rate; 2 f0 already lies beyond
    // Nyquist, so every harmonic but the first is an alias.
    constexpr double rate44k = 44100.0;
    GuipluginAudioProcessor p;
    setPlain (p, ParameterIds::typeA, 0.0f);
    setPlain (p, ParameterIds::typeD, 1.0f);
    const auto figures = Measure::measureAliasing (p, rate44k);
    const auto& sheet = figures.sheet;

    const FilterSettings open;
    // The sheet's tone frequency, used as f0 in the prediction below.
    const auto f0 = sheet.toneHz;
    // The pre filters act before the curve, so they set the amplitude that reaches atan.
    const auto pre = highPassDb (f0, open.preLowCutHz, rate44k) + lowPassDb (f0, open.preHighCutHz, rate44k);
    const auto post = [&] (double hz)
    {
        return highPassDb (hz, open.postLowCutHz, rate44k) + lowPassDb (hz, open.postHighCutHz, rate44k);
    };

    // The tone's amplitude at the curve: aliasLevelDb plus the pre filters' dB, as a linear gain.
    const auto amplitude = Measure::dbToGain (Measure::aliasLevelDb + pre);
    // The curve is odd, so only odd harmonics appear. 16384 points resolve harmonics up to the
    // 99th.
    constexpr int points = 16384, highest = 99;
    std::vector<double> b (highest + 1, 0.0);

    for (int m = 0; m < points; ++m)
    {
        const auto t = 2.0 * pi * m / points;
        const auto y = std::atan (10.0 * amplitude * std::sin (t)) / pi;

        for (int h = 1; h <= highest; h += 2)
            b[(size_t) h] += 2.0 / points * y * std::sin (h * t);
    }

    // The fundamental as it leaves the chain: the magnitude of b1 times the post filters' gain at
    // f0.
    const auto fundamental = std::abs (b[1]) * Measure::dbToGain (post (f0));
    double worstDb = -1000.0, worstHz = 0.0, energy = 0.0;
    int worstHarmonic = 0;

    for (int h = 3; h <= highest; h += 2)
    {
        // Folds h x f0 into 0 to the host rate, then mirrors anything above Nyquist. When 3 f0
        // lies between the rate and 1.5 x the rate this gives 3 f0 - rate, which is what the check
        // below expects.
        const auto folded = std::fmod (h * f0, rate44k);
        const auto hz = std::min (folded, rate44k - folded);
        // Each harmonic passes the post filters at the frequency it folds to, and is taken
        // relative to the fundamental.
        const auto level = std::abs (b[(size_t) h]) * Measure::dbToGain (post (hz)) / fundamental;
        // The predicted energy is the power sum of every odd harmonic from the 3rd up.
        energy += level * level;

        if (db (level) > worstDb)
        {
            worstDb = db (level);
            worstHz = hz;
            worstHarmonic = h;
        }
    }

    EXPECT_EQ (worstHarmonic, 3);
    EXPECT_NEAR (worstHz, 3.0 * f0 - rate44k, 1.0e-9);
    // The sheet's figures for "off" must match the prediction to within 0.05 dB, at the same
    // frequency and harmonic.
    EXPECT_NEAR (sheet.figures[0].worst.levelDb, worstDb, 0.05);
    EXPECT_NEAR (sheet.figures[0].worst.frequencyHz, worstHz, 1.0e-6);
    EXPECT_EQ (sheet.figures[0].worst.harmonic, 3);
    EXPECT_NEAR (sheet.figures[0].energyDb, 10.0 * std::log10 (energy), 0.05);

    // Each step of oversampling leaves less to fold (at 2x the 5th harmonic
    // still folds to 13.2 kHz).
    for (size_t i = 1; i < 4; ++i)
        EXPECT_LT (sheet.figures[i].worst.levelDb, sheet.figures[i - 1].worst.levelDb - 6.0) << figures.choices[(int) i];
}

TEST_F (MeasurePanels, TheTitleNamesEverySettingInItsUnits)
{
    // line is the whole expected title. Main Power appears only when it is off, and cascaded types
    // are joined with " + ".
    struct Case { const char* name; std::vector<std::pair<const char*, float>> settings; const char* line; };
    const Case cases[] = {
        { "defaults", {},
          "Crust 0 dB, Smash 0, Pre LoCut 20 Hz, Pre HiCut 20000 Hz, Post LoCut 20 Hz, Post HighCut 20000 Hz, "
          "Dry/Wet 100 %, Output Gain -10 dB, AttacK Power on, Phase normal, Type I, OverSampling off" },
        { "set", { { ParameterIds::crust, 3.1f }, { ParameterIds::smash, 12.5f }, { ParameterIds::postLowCut, 644.4f },
                   { ParameterIds::attackPower, 0.0f }, { ParameterIds::phasePower, 1.0f }, { ParameterIds::typeA, 0.0f },
                   { ParameterIds::typeD, 1.0f }, { ParameterIds::oversampling, 2.0f } },
          "Crust 3.1 dB, Smash 12.5, Pre LoCut 20 Hz, Pre HiCut 20000 Hz, Post LoCut 644.4 Hz, Post HighCut 20000 Hz, "
          "Dry/Wet 100 %, Output Gain -10 dB, AttacK Power off, Phase inverted, Type IV, OverSampling 4x" },
        { "cascade, switched off", { { ParameterIds::typeB, 1.0f }, { ParameterIds::typeC, 1.0f }, { ParameterIds::mainPower, 0.0f } },
          "Main Power off, Crust 0 dB, Smash 0, Pre LoCut 20 Hz, Pre HiCut 20000 Hz, Post LoCut 20 Hz, Post HighCut 20000 Hz, "
          "Dry/Wet 100 %, Output Gain -10 dB, AttacK Power on, Phase normal, Type II + III, OverSampling off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GuipluginAudioProcessor p;

        for (const auto& [id, value] : c.settings)
            setPlain (p, id, value);

        // The line is built from the settings read back from the processor, not from the values
        // written.
        EXPECT_EQ (MeasureSheet::settingsLine (Measure::settingsOf (p)), juce::String (c.line));
    }
}

//==============================================================================
namespace
{
// An exit code of -1 and empty output are what runRender returns when the process could not start.
struct CommandResult
{
    int exitCode = -1;
    juce::String output;
};

CommandResult runRender (const juce::StringArray& args)
{
    // The command line is the render executable's path, given by the build macro, followed by the
    // options.
    juce::StringArray command { QUILLON_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess process;

    // Both stdout and stderr are captured, so error messages show up in output.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    CommandResult r;
    // Reads all the output first, then waits at most 60 s for the exit code.
    r.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    r.exitCode = (int) process.getExitCode();
    return r;
}

// Anything that is not an array gives an empty vector, so size checks then fail instead of
// indexing out of range.
std::vector<double> doublesOf (const juce::var& list)
{
    std::vector<double> values;

    if (const auto* array = list.getArray())
        for (const auto& v : *array)
            values.push_back ((double) v);

    return values;
}

class MeasureCommand : public ProcessorTest
{
protected:
    // Every file the command tests touch is inside the fixture's home.folder.
    juce::File file (const juce::String& name) const { return home.folder.getChildFile (name); }

    // Hidden ones too: a temporary file left behind would be one.
    juce::StringArray filesIn (const juce::File& folder) const
    {
        // Files and folders alike, non-recursive, so an extra folder such as a preset folder would
        // show.
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());

        // Sorted (case-sensitive) so that two listings compare regardless of the order
        // findChildFiles returns.
        names.sort (false);
        return names;
    }
};
} // namespace

TEST_F (MeasureCommand, WritesTheSheetAndReportsEveryPlottedNumber)
{
    // A preset with Smash 15 and Type II, written from a processor's saved state.
    const auto presetFile = file ("Squeeze.rcp");
    {
        GuipluginAudioProcessor p;
        setPlain (p, ParameterIds::smash, 15.0f);
        setPlain (p, ParameterIds::typeB, 1.0f);
        ASSERT_TRUE (presetFile.replaceWithData (stateOf (p).getData(), stateOf (p).getSize()));
    }

    const auto sheetFile = file ("sheet.png");
    // The preset is loaded and then one value is set on top of it; the in-process copy below puts
    // knob8's -12 in outputGain.
    const auto r = runRender ({ "--measure", sheetFile.getFullPathName(), "--preset", presetFile.getFullPathName(),
                                "--set", "knob8=-12", "--report", "json" });
    // On failure the output is shown, since it holds the command's one-line error.
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto json = juce::JSON::parse (r.output);

    const auto image = juce::ImageFileFormat::loadFrom (sheetFile);
    EXPECT_EQ (image.getWidth(), MeasureSheet::width);
    EXPECT_EQ (image.getHeight(), MeasureSheet::height);
    // Only the preset and the sheet are left in the folder.
    EXPECT_EQ (filesIn (home.folder), (juce::StringArray { "Squeeze.rcp", "sheet.png" })) << "and no preset folder";

    // The name is the preset file's name without its extension.
    EXPECT_EQ (json["name"].toString(), "Squeeze");
    EXPECT_EQ ((double) json["sampleRate"], 48000.0);
    EXPECT_EQ ((double) json["settings"]["knob2"], 15.0);
    EXPECT_EQ ((double) json["settings"]["knob8"], -12.0);
    EXPECT_TRUE ((bool) json["settings"]["TypeB power"]);

    // The same settings in this process give the same curve: the command
    // measured what it was told to.
    GuipluginAudioProcessor p;
    setPlain (p, ParameterIds::smash, 15.0f);
    setPlain (p, ParameterIds::typeB, 1.0f);
    setPlain (p, ParameterIds::outputGain, -12.0f);
    // The same three settings measured here have to give the command's static curve to within
    // 0.001 dB.
    const auto curve = Measure::measureStaticCurve (p, 48000.0);
    const auto outputDb = doublesOf (json["staticCurve"]["outputDb"]);
    const auto reductionDb = doublesOf (json["staticCurve"]["gainReductionDb"]);
    ASSERT_EQ (outputDb.size(), curve.outputDb.size());
    ASSERT_EQ (reductionDb.size(), curve.gainReductionDb.size());

    for (size_t i = 0; i < outputDb.size(); ++i)
    {
        EXPECT_NEAR (outputDb[i], curve.outputDb[i], 0.001) << curve.inputDb[i] << " dBFS";
        EXPECT_NEAR (reductionDb[i], curve.gainReductionDb[i], 0.001) << curve.inputDb[i] << " dBFS";
    }

    // Every panel's numbers, and a summary drawn from them.
    const auto& summary = json["summary"];
    // The input grid has to be the same list exactly.
    EXPECT_EQ (doublesOf (json["staticCurve"]["inputDb"]), curve.inputDb);
    EXPECT_NEAR ((double) summary["gainReductionAtMinus10DbfsDb"], Measure::gainReductionAt (curve, -10.0), 0.01);
    EXPECT_GT ((double) summary["gainReductionAtMinus10DbfsDb"], 3.0);
    // The summary repeats figures from the panels, within rounding.
    EXPECT_NEAR ((double) summary["thdDb"], (double) json["harmonics"]["thdDb"], 0.01);
    EXPECT_EQ (doublesOf (json["harmonics"]["harmonicsDb"]).size(), 9u);
    EXPECT_EQ (doublesOf (json["harmonics"]["spectrumHz"]).size(), doublesOf (json["harmonics"]["spectrumDb"]).size());
    EXPECT_EQ (doublesOf (json["frequencyResponse"]["frequencyHz"]).size(), 61u);
    EXPECT_EQ (doublesOf (json["frequencyResponse"]["magnitudeDb"]).size(), 61u);
    EXPECT_GT (doublesOf (json["timeResponse"]["timeMs"]).size(), 2000u);
    EXPECT_EQ (doublesOf (json["timeResponse"]["timeMs"]).size(), doublesOf (json["timeResponse"]["gainReductionDb"]).size());
    EXPECT_NEAR ((double) summary["releaseMs"], 50.0, 0.5);

    const auto& aliasing = json["aliasing"];
    const auto& own = aliasing["atTheseSettings"];
    const auto fixedDrive = doublesOf (aliasing["fixedDrive"]["aliasEnergyDb"]);
    ASSERT_EQ (fixedDrive.size(), 4u);
    // The preset left "os" at its default, so the sheet's choice is off.
    EXPECT_EQ (aliasing["sheetChoice"].toString(), "off");
    EXPECT_EQ ((double) own["sampleRate"], 48000.0);
    EXPECT_EQ ((double) aliasing["fixedDrive"]["sampleRate"], Measure::aliasSampleRate);

    for (const auto* key : { "aliasEnergyDb", "worstAliasDb", "worstAliasHz", "worstAliasHarmonic" })
    {
        EXPECT_EQ (doublesOf (own[key]).size(), 4u) << key;
        EXPECT_EQ (doublesOf (aliasing["fixedDrive"][key]).size(), 4u) << key;
    }

    // The tone has an odd number of periods in the FFT: 2^14 samples at 48 kHz.
    const auto toneBins = (double) own["frequencyHz"] * 16384.0 / 48000.0;
    EXPECT_NEAR (toneBins, 5119.0, 0.001);
    // The summary's alias figures equal the first entry, which here is also the sheet's own
    // choice, off.
    EXPECT_NEAR ((double) summary["worstAliasDb"], (double) own["worstAliasDb"][0], 0.01);
    EXPECT_NEAR ((double) summary["worstAliasHz"], (double) own["worstAliasHz"][0], 0.1);
    EXPECT_NEAR ((double) summary["aliasEnergyDb"], (double) own["aliasEnergyDb"][0], 0.01);
    EXPECT_LT ((double) summary["worstAliasDb"], -20.0);

    for (const auto& [index, choice] : { std::pair { 0, "off" }, { 1, "2x" }, { 2, "4x" }, { 3, "8x" } })
    {
        EXPECT_EQ (aliasing["choices"][index].toString(), choice);
        EXPECT_NEAR ((double) summary["fixedDriveAliasEnergyDb"][choice], fixedDrive[(size_t) index], 0.001) << choice;
        // For each choice, no single alias bin may exceed the total alias energy.
        EXPECT_LE ((double) own["worstAliasDb"][index], (double) own["aliasEnergyDb"][index] + 0.001) << choice;
    }

    // The detector's curves, one per choice, on the tones' grid.
    const auto& detector = json["detectorResponse"];
    const auto tones = doublesOf (detector["frequencyHz"]);
    // The same 24 tones as detectorTones produces, from detectorLowHz to detectorHighHz.
    ASSERT_EQ (tones.size(), 24u);
    EXPECT_EQ (tones.front(), Measure::detectorLowHz);
    EXPECT_EQ (tones.back(), Measure::detectorHighHz);
    EXPECT_GE ((double) detector["levelDb"], Measure::detectorLowestDb);
    EXPECT_LE ((double) detector["levelDb"], Measure::detectorHighestDb);

    for (const auto* choice : { "off", "2x", "4x", "8x" })
    {
        const auto reduction = doublesOf (detector["meanReductionDb"][choice]);
        ASSERT_EQ (reduction.size(), tones.size()) << choice;
        // Index 13 is the 1 kHz tone, which must be reduced by more than 9.5 dB at every choice.
        EXPECT_GT (reduction[13], 9.5) << choice << ": 1 kHz";
    }

    EXPECT_NEAR ((double) summary["detectorSpreadDb"], (double) detector["spreadDb"], 0.01);
    EXPECT_LT ((double) detector["spreadDb"], detectorToleranceDb);
}

TEST_F (MeasureCommand, BadOptionsGetOneLineExitOneAndLeaveNoFile)
{
    // A file standing where a folder is needed, a folder named like the sheet, and a preset file
    // holding plain text.
    ASSERT_TRUE (file ("plain.txt").replaceWithText ("a file, not a folder"));
    ASSERT_TRUE (file ("taken.png").createDirectory());
    ASSERT_TRUE (file ("garbage.rcp").replaceWithText ("this is not a preset"));
    // Every case must leave exactly this listing behind.
    const auto before = filesIn (home.folder);
    const auto sheet = file ("sheet.png").getFullPathName();

    struct Case { juce::StringArray args; const char* message; };
    // Each case pairs the options with a phrase its one-line error must contain.
    const Case cases[] = {
        { { "--measure", file ("missing/sheet.png").getFullPathName() }, "cannot write" },
        { { "--measure", file ("plain.txt/sheet.png").getFullPathName() }, "cannot write" },
        { { "--measure", file ("taken.png").getFullPathName() }, "cannot write" },
        { { "--measure", sheet, "--set", "knob22=3" }, "did you mean \"knob2\"" },
        { { "--measure", sheet, "--set", "os=16x" }, "off|2x|4x|8x" },
        { { "--measure", sheet, "--preset", file ("garbage.rcp").getFullPathName() }, "not a QuillonV2 preset" },
        { { "--measure", file ("sheet.jpg").getFullPathName() }, "PNG only" },
        { { "--measure", sheet, "--rate", "22050" }, "--rate 44100 or more" },
        { { "--measure", sheet, "in.wav", "out.wav" }, "no INPUT or OUTPUT" },
        { { "--measure", sheet, "--snapshot", file ("editor.png").getFullPathName() }, "cannot be combined" },
        { { "--measure" }, "needs a value" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = runRender (c.args);
        // A bad option must exit with 1, not 0 and not a crash code.
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        // After trimming, the output holds no newline, so it is exactly one line.
        EXPECT_EQ (r.output.trim().indexOfChar ('\n'), -1) << "one line";
        EXPECT_EQ (filesIn (home.folder), before) << "no sheet, no temporary file";
        EXPECT_TRUE (file ("taken.png").isDirectory());
        // The folder standing where the sheet should go must not be written into.
        EXPECT_EQ (file ("taken.png").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}
