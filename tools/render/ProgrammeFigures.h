#pragma once

#include <JuceHeader.h>

#include <vector>

// The figures that show whether a factory preset does what its name says,
// each measured on a preset's input and on its output and compared. All of
// them read a stereo buffer as one signal (both channels together). README's
// preset table states the same definitions.
namespace ProgrammeFigures
{
    // Onset-to-body ratio: at each onset, the peak level in the first onsetMs
    // against the RMS level of the bodyMs that follow; the mean over the
    // onsets, in dB. How much the start of a hit stands out of what it rings on with.
    inline constexpr double onsetMs = 5.0, bodyMs = 50.0;

    double onsetToBodyDb (const juce::AudioBuffer<float>& audio, const std::vector<int>& onsets, double sampleRate);

    // Band balance: the power in one band against the power in another, in dB,
    // from the power spectrum of the whole signal (Hann windows of 2^bandFftOrder
    // samples overlapping by half, each bin counted in the band its centre
    // falls in; a band's top is cut at Nyquist).
    struct Band
    {
        double lowHz, highHz;
    };

    inline constexpr Band top { 5000.0, 20000.0 };     // air and sibilance
    inline constexpr Band mids { 500.0, 2000.0 };
    inline constexpr Band thump { 150.0, 250.0 };      // a snare's low body
    inline constexpr Band crack { 2000.0, 5000.0 };    // a snare's crack
    inline constexpr Band rumble { 20.0, 80.0 };       // below a voice
    inline constexpr int bandFftOrder = 12;

    double bandBalanceDb (const juce::AudioBuffer<float>& audio, double sampleRate, Band band, Band against);

    // Level range: the spread between the lowPercentile-th and the
    // highPercentile-th percentile (linear between ranks) of the RMS levels
    // of consecutive levelWindowMs windows, in dB; a silent window counts as
    // silenceDb.
    inline constexpr double levelWindowMs = 50.0, lowPercentile = 10.0, highPercentile = 90.0;
    inline constexpr double silenceDb = -120.0;

    double levelRangeDb (const juce::AudioBuffer<float>& audio, double sampleRate);
}
