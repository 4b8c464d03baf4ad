#pragma once

// Measurements of the plug-in's character: generated test signals run through
// the real processor, and the analysis that turns its output into curves and
// figures. The analysis functions work on plain sample arrays, so they can be
// checked on synthetic signals.

#include <JuceHeader.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

class GuipluginAudioProcessor;

namespace Measure
{
//==============================================================================
// The test signals. Levels are in dBFS as the peak of a sine (a full-scale
// sine reads 0 dBFS); an output is given the level of the sine with its RMS.
inline constexpr double toneHz = 1000.0;

inline constexpr double staticLowDb = -60.0;
inline constexpr double staticHighDb = 6.0;
inline constexpr double staticStepDb = 1.0;

inline constexpr double timeLowDb = -40.0;
inline constexpr double timeHighDb = -10.0;
inline constexpr double timeHighMs = 250.0;    // the loud part; the step up is at 0 ms
inline constexpr double timeAfterMs = 500.0;   // shown after the step down
inline constexpr double timeBeforeMs = 50.0;   // shown before the step up

inline constexpr double responseLevelDb = -40.0;
inline constexpr double responseLowHz = 20.0;
inline constexpr double responseHighHz = 20000.0;

inline constexpr double harmonicsLevelDb = -6.0;
inline constexpr int highestHarmonic = 10;

// The detector panel: the compressor's mean reduction for tones a third of an
// octave apart, at every "os" choice. The tones' level is the lowest of the
// static curve (from detectorLowestDb) at which 1 kHz is reduced by
// detectorReductionDb, or detectorHighestDb where none is: well above the
// threshold, so that a detector deaf to some band shows there as a dip.
inline constexpr double detectorLowHz = 50.0;
inline constexpr double detectorHighHz = 10000.0;
inline constexpr double detectorReductionDb = 10.0;
inline constexpr double detectorLowestDb = -40.0;
inline constexpr double detectorHighestDb = 0.0;
inline constexpr int detectorBlockSize = 64;

// The aliasing panel measures a tone near aliasToneHz twice per "os" choice:
// at the sheet's own settings and rate, and with a fixed hard drive at
// aliasSampleRate, the same on every sheet, so its figures compare across
// sheets. Each tone is bin-exact (see binExactHz).
inline constexpr double aliasToneHz = 15000.0;
inline constexpr double aliasLevelDb = -6.0;
inline constexpr double aliasSampleRate = 44100.0;
inline constexpr double aliasSmash = 15.0;
inline constexpr double aliasCrustDb = 10.0;

inline constexpr double floorDb = -240.0;

double gainToDb (double gain);
double dbToGain (double db);

//==============================================================================
// Analysis of plain signals.

// RMS level in dBFS of a sine with the same RMS: sqrt(2) * RMS, in dB.
double sineLevelDb (const float* samples, int numSamples);

// Complex amplitude of the component at frequencyHz (a sine of peak A has
// magnitude A), from a Hann-windowed correlation over the samples. The ratio
// of two such values over the same stretch is a transfer function.
std::complex<double> toneAt (const float* samples, int numSamples, double frequencyHz, double sampleRate);

// Power spectrum of 2^order samples. Under the 7-term Blackman-Harris
// window, whose side lobes lie below -180 dB, a tone's energy stays within
// lobeHalfWidthBins() of it, and tones 150 dB apart can be told apart. With
// no window, a signal that repeats exactly in the 2^order samples (a
// bin-exact tone and every product of it) puts each component on its own bin.
class Spectrum
{
public:
    enum class Window { blackmanHarris, none };

    Spectrum (const float* samples, int order, double sampleRate, Window window = Window::blackmanHarris);

    int lobeHalfWidthBins() const noexcept { return lobeHalfWidth; }

    int size() const noexcept { return fftSize; }
    int numBins() const noexcept { return fftSize / 2 + 1; }
    double binHz() const noexcept { return rate / fftSize; }
    double getSampleRate() const noexcept { return rate; }

    // Level in dBFS that a sine centred on the bin would show.
    double binLevelDb (int bin) const;

    // Peak amplitude of the tone at frequencyHz, from the energy in its lobe.
    double amplitudeAt (double frequencyHz) const;

    // Energy in bins [first, last], scaled like amplitudeAt's squared amplitude.
    double energyIn (int firstBin, int lastBin) const;

    int binOf (double frequencyHz) const;

private:
    int fftSize, lobeHalfWidth;
    double rate, windowSum = 0.0, windowSquares = 0.0;
    std::vector<double> power;   // |X_k|^2 for k = 0 .. fftSize / 2
};

struct HarmonicLevels
{
    double fundamentalDb = floorDb;    // dBFS
    std::vector<double> harmonicDb;    // 2nd to highest, dB relative to the fundamental
    double thdDb = floorDb;            // sqrt of the harmonics' summed power over the fundamental
};

HarmonicLevels harmonicsOf (const Spectrum& spectrum, double fundamentalHz, int highest = highestHarmonic);

// Energy that lies on no harmonic of fundamentalHz below Nyquist (and not at
// DC), in dB relative to the fundamental: what aliasing and noise add.
double aliasEnergyDb (const Spectrum& spectrum, double fundamentalHz);

// The loudest single bin of that energy, in dB relative to the fundamental;
// harmonic is the lowest one that folds onto that bin (0 where none does, as
// when the fundamental is not bin-exact).
struct WorstAlias
{
    double levelDb = floorDb;
    double frequencyHz = 0.0;
    int harmonic = 0;
};

WorstAlias worstAliasOf (const Spectrum& spectrum, double fundamentalHz);

// The tone nearest frequencyHz with an odd number of periods in 2^order
// samples: k fs / 2^order, k odd. It repeats exactly in that many samples,
// so (once settled) does everything made of it, and each harmonic h lands
// on bin h k mod 2^order folded into the band; as k is odd, no two of them
// below the 2^(order - 1)-th share a bin.
double binExactHz (double frequencyHz, int order, double sampleRate);

//==============================================================================
// The panels of the sheet; every number here is plotted.
struct StaticCurve
{
    std::vector<double> inputDb, outputDb, gainReductionDb;
};

struct TimeResponse
{
    std::vector<double> timeMs, gainReductionDb;
    // Time for 63.3 % of each step in reduction (the compressor's own time
    // constants are defined so); NaN where a step changes nothing.
    double attackMs = std::nan ("");
    double releaseMs = std::nan ("");
};

struct FrequencyResponse
{
    std::vector<double> frequencyHz, magnitudeDb;
};

struct Harmonics
{
    HarmonicLevels levels;
    std::vector<double> spectrumHz, spectrumDb;   // the spectrum as drawn, peaks kept
};

// Mean reduction (dB, positive) per tone and "os" choice.
struct DetectorResponse
{
    double levelDb = detectorHighestDb;
    std::vector<double> frequencyHz;
    juce::StringArray choices;
    std::vector<std::vector<double>> meanReductionDb;   // [choice][tone]
};

// The largest difference between two "os" choices at any one tone.
double spreadDb (const DetectorResponse& response);

struct AliasFigures
{
    double energyDb = floorDb;   // see aliasEnergyDb
    WorstAlias worst;
};

struct AliasRun
{
    double toneHz = aliasToneHz, sampleRate = aliasSampleRate;
    std::vector<AliasFigures> figures;   // per "os" choice
};

struct Aliasing
{
    juce::StringArray choices;
    int sheetChoice = 0;    // the sheet's own "os" choice
    AliasRun sheet;         // at the sheet's settings and rate
    AliasRun fixedDrive;    // the reference
};

struct Setting
{
    juce::String id, name, text;
    juce::var value;   // number, bool or choice text
};

struct Sheet
{
    juce::String name;   // e.g. the preset's name; may be empty
    double sampleRate = 48000.0;
    int latencySamples = 0;
    std::vector<Setting> settings;

    StaticCurve staticCurve;
    TimeResponse timeResponse;
    FrequencyResponse frequencyResponse;
    DetectorResponse detectorResponse;
    Harmonics harmonics;
    Aliasing aliasing;
};

//==============================================================================
// Runs the signal (the same on both channels) through the processor as
// quillon-render does: prepared for the rate and block size, fed block by
// block, latency compensated. Returns the left output, aligned with the input.
// afterBlock, if given, is called after each block with the number of input
// samples fed so far.
std::vector<float> runThrough (GuipluginAudioProcessor& processor, const std::vector<float>& input,
                               double sampleRate, int blockSize,
                               const std::function<void (int)>& afterBlock = {});

// Each of these runs at the processor's current settings.
StaticCurve measureStaticCurve (GuipluginAudioProcessor& processor, double sampleRate);
TimeResponse measureTimeResponse (GuipluginAudioProcessor& processor, double sampleRate);
FrequencyResponse measureFrequencyResponse (GuipluginAudioProcessor& processor, double sampleRate);
Harmonics measureHarmonics (GuipluginAudioProcessor& processor, double sampleRate);

// The detector panel's tones: ascending (the compressor's attack is its fast
// direction), each held until settled and then measured over a window of
// whole detectorBlockSize blocks that is as near as they come to whole periods.
struct ToneSteps
{
    struct Window { int start, length; };

    std::vector<double> frequencyHz;
    std::vector<float> signal;
    std::vector<Window> windows;
};

ToneSteps detectorTones (double sampleRate, double levelDb);

// The mean per window of a reduction summed over each detectorBlockSize
// block of the signal in turn (dB).
std::vector<double> meanPerWindow (const ToneSteps& steps, const std::vector<double>& reductionSumPerBlock);

// Level of the detector's tones for this static curve (see detectorReductionDb).
double detectorLevelFor (const StaticCurve& curve);

// At the processor's settings, for every "os" choice; the processor's own
// choice is set again afterwards.
DetectorResponse measureDetectorResponse (GuipluginAudioProcessor& processor, double sampleRate, double levelDb);

// At every "os" choice: first the processor's own settings at sampleRate (its
// own choice set again afterwards), then the processor is set to its defaults
// with the fixed drive (Type IV, "Smash" and "Crust" above) at aliasSampleRate.
Aliasing measureAliasing (GuipluginAudioProcessor& processor, double sampleRate);

std::vector<Setting> settingsOf (GuipluginAudioProcessor& processor);

// The whole sheet: every panel at the processor's settings, the aliasing
// panel last, which leaves the processor at its fixed drive.
Sheet measureSheet (GuipluginAudioProcessor& processor, double sampleRate, const juce::String& name);

// Reduction in dB the static curve shows at the given input level.
double gainReductionAt (const StaticCurve& curve, double inputDb);

juce::var toJson (const Sheet& sheet);
juce::String summaryText (const Sheet& sheet);
} // namespace Measure
