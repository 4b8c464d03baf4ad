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

// The aliasing panel drives the chain hard at a fixed setting, whatever the
// sheet's own settings, so its figures compare across sheets.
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

// Power spectrum of 2^order samples under a 7-term Blackman-Harris window,
// whose side lobes lie below -180 dB: a tone's energy stays within
// lobeHalfWidthBins of it, and tones 150 dB apart can be told apart.
class Spectrum
{
public:
    Spectrum (const float* samples, int order, double sampleRate);

    static constexpr int lobeHalfWidthBins = 8;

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
    int fftSize;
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

struct Aliasing
{
    juce::StringArray choices;
    std::vector<double> aliasEnergyDb;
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

// Sets the processor to its defaults with the fixed drive (Type IV, "Smash"
// and "Crust" above) and measures at aliasSampleRate for every "os" choice.
Aliasing measureAliasing (GuipluginAudioProcessor& processor);

std::vector<Setting> settingsOf (GuipluginAudioProcessor& processor);

// The whole sheet: the first four panels at the processor's settings, then
// the aliasing panel, which leaves the processor at its fixed drive.
Sheet measureSheet (GuipluginAudioProcessor& processor, double sampleRate, const juce::String& name);

// Reduction in dB the static curve shows at the given input level.
double gainReductionAt (const StaticCurve& curve, double inputDb);

juce::var toJson (const Sheet& sheet);
juce::String summaryText (const Sheet& sheet);
} // namespace Measure
