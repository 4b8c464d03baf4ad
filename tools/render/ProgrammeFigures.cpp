/*
 * Computes the three programme figures declared in the header from a float buffer, treating all of
 * its channels as one signal. A shared dB conversion floors every power at silenceDb, so silence
 * and empty measurements still give finite numbers. Onset-to-body and level range build on a
 * mean-square helper clipped to the buffer, and level range also on a percentile that interpolates
 * between ranks. Band balance sums a Hann-windowed FFT power spectrum over all frames and channels
 * before comparing bands. Each function only reads the buffer and keeps no state between calls.
 */
#include "ProgrammeFigures.h"

#include <algorithm>
#include <cmath>

namespace ProgrammeFigures
{
namespace
{
double powerDb (double meanSquare)
{
    // A mean square of 1e-13 would be -130 dB, so the floor returns -120; zero gives -120
    // directly, without taking log10 of zero.
    return meanSquare > 0.0 ? std::max (silenceDb, 10.0 * std::log10 (meanSquare)) : silenceDb;
}

// Mean square of both channels over [start, start + num), clipped to the buffer.
double meanSquare (const juce::AudioBuffer<float>& audio, int start, int num)
{
    const auto from = std::max (0, start), to = std::min (audio.getNumSamples(), start + num);
    double sum = 0.0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    const auto count = (to - from) * audio.getNumChannels();
    return count > 0 ? sum / count : 0.0;
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return silenceDb;

    std::sort (values.begin(), values.end());
    // Rank interpolation: with 10 values and p = 90, position is 8.1, so the result is values[8]
    // plus 0.1 of the step to values[9]. With one value, position is 0 and `above` is clamped to
    // the same index.
    const auto position = p / 100.0 * (double) (values.size() - 1);
    const auto below = (size_t) std::floor (position);
    const auto above = std::min (values.size() - 1, below + 1);
    return values[below] + (position - (double) below) * (values[above] - values[below]);
}
} // namespace

double onsetToBodyDb (const juce::AudioBuffer<float>& audio, const std::vector<int>& onsets, double rate)
{
    // At 48 kHz these come to 240 onset samples and 2400 body samples.
    const auto onsetSamples = (int) std::lround (onsetMs * rate / 1000.0);
    const auto bodySamples = (int) std::lround (bodyMs * rate / 1000.0);
    double sum = 0.0;
    int count = 0;

    for (const auto at : onsets)
    {
        // An onset whose onset and body windows would run past the end is skipped, not measured on
        // a shortened body.
        if (at < 0 || at + onsetSamples + bodySamples > audio.getNumSamples())
            continue;

        float peak = 0.0f;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            peak = std::max (peak, audio.getMagnitude (ch, at, onsetSamples));

        sum += powerDb ((double) peak * peak) - powerDb (meanSquare (audio, at + onsetSamples, bodySamples));
        ++count;
    }

    // With no usable onset the figure is 0 dB rather than a division by zero.
    return count > 0 ? sum / count : 0.0;
}

double bandBalanceDb (const juce::AudioBuffer<float>& audio, double rate, Band band, Band against)
{
    constexpr int size = 1 << bandFftOrder;
    juce::dsp::FFT fft (bandFftOrder);
    // Twice the FFT size because JUCE's frequency-only transform works in place on 2 * size
    // floats; only the first size / 2 + 1 magnitudes are read back.
    std::vector<float> frame (2 * size);
    std::vector<double> window (size), power (size / 2 + 1);

    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size);

    // Hop of half a frame. A buffer shorter than one frame yields no frames, so both bands sum to
    // zero, both floor at -120 dB and the balance is 0.
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int start = 0; start + size <= audio.getNumSamples(); start += size / 2)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);

            for (int i = 0; i < size; ++i)
                frame[(size_t) i] = (float) (audio.getSample (ch, start + i) * window[(size_t) i]);

            fft.performFrequencyOnlyForwardTransform (frame.data(), true);

            for (size_t k = 0; k < power.size(); ++k)
                power[k] += (double) frame[k] * frame[k];
        }

    const auto powerIn = [&] (Band b)
    {
        double sum = 0.0;

        for (size_t k = 0; k < power.size(); ++k)
        {
            // Bin k's frequency. At 48 kHz bins are about 11.72 Hz apart, so thump (150 to 250 Hz)
            // takes bins 13 to 21.
            const auto hz = (double) k * rate / size;

            if (hz >= b.lowHz && hz < b.highHz && hz < rate / 2.0)
                sum += power[k];
        }

        return sum;
    };

    return powerDb (powerIn (band)) - powerDb (powerIn (against));
}

double levelRangeDb (const juce::AudioBuffer<float>& audio, double rate)
{
    // At least one sample, so a very low rate cannot make the loop step by zero.
    const auto window = std::max (1, (int) std::lround (levelWindowMs * rate / 1000.0));
    std::vector<double> levels;

    for (int start = 0; start + window <= audio.getNumSamples(); start += window)
        levels.push_back (powerDb (meanSquare (audio, start, window)));

    return percentile (levels, highPercentile) - percentile (levels, lowPercentile);
}
}
