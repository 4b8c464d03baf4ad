#pragma once

// How audible a change of the output is: a click is a step the steady sound
// never makes, or a burst of energy far above the tone where the steady sound
// has little. A change is measured against the steady output on both sides of
// it (the two states may differ in level and colour; either is "normal").
//
//   before      = 50 ms ending 2 ms ahead of the first changed sample
//   transition  = from there to 40 ms after the last changed sample
//                 (fades last up to about 20 ms, an oversampling change up to
//                 about 10 ms out and 10 ms in)
//   after       = 50 ms starting where the transition ends
//
// (a) step: the largest |y[n] - y[n-1]| in the transition, over the larger of
//     the largest steps before and after; at most 1.5.
// (b) high band: the output high-passed at four times the tone (four cascaded
//     2nd-order Butterworth sections, 48 dB/octave, run over the whole render
//     so the filters have settled), RMS in 10 ms windows every 5 ms from 5 ms
//     ahead of the change to the end of the transition; each window within
//     3 dB of the larger steady high-band RMS, or below -60 dB relative to the
//     louder steady window's level (where the steady sound has almost nothing
//     up there, a tiny rise is inaudible).

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace ClickMeasure
{
inline constexpr double maxStepRatio = 1.5;
inline constexpr double maxHighBandRiseDb = 3.0;
inline constexpr double inaudibleHighBandDb = -60.0;

struct Figures
{
    static constexpr double none = -std::numeric_limits<double>::infinity();

    double stepRatio = 0.0;        // the transition's largest step over the steady one
    double highBandRiseDb = none;  // the worst window over the steady high band
    double highBandLevelDb = none; // that window relative to the steady level
    double worstWindowMs = 0.0;    // its start relative to the first change

    bool highBandPasses() const { return highBandRiseDb <= maxHighBandRiseDb || highBandLevelDb < inaudibleHighBandDb; }
    bool passes() const { return stepRatio <= maxStepRatio && highBandPasses(); }

    std::string describe() const
    {
        return "step x" + juce::String (stepRatio, 2).toStdString()
             + ", high band " + juce::String (highBandRiseDb, 1).toStdString() + " dB over steady ("
             + juce::String (highBandLevelDb, 1).toStdString() + " dB rel. level) at "
             + juce::String (worstWindowMs, 1).toStdString() + " ms";
    }
};

class Meter
{
public:
    Meter (const juce::AudioBuffer<float>& outputToMeasure, double sampleRate, double toneHz)
        : output (outputToMeasure), rate (sampleRate)
    {
        const auto coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (rate, 4.0 * toneHz);
        highBand.resize ((size_t) output.getNumChannels());

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
        {
            juce::dsp::IIR::Filter<double> sections[4];

            for (auto& s : sections)
                s.coefficients = coefficients;

            auto& band = highBand[(size_t) ch];
            band.resize ((size_t) output.getNumSamples());

            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                double y = output.getSample (ch, i);

                for (auto& s : sections)
                    y = s.processSample (y);

                band[(size_t) i] = y;
            }
        }
    }

    // Samples are those of the output; a switch changes at one sample
    // (first == last), a sweep over a span of them.
    Figures around (int firstChange, int lastChange) const
    {
        const auto ms = [this] (double m) { return (int) std::lround (m * rate / 1000.0); };
        const int transitionStart = firstChange - ms (2.0);
        const int transitionEnd = lastChange + ms (40.0);
        const int beforeStart = transitionStart - ms (50.0);
        const int afterEnd = transitionEnd + ms (50.0);

        if (beforeStart < 1 || afterEnd > output.getNumSamples())
            throw std::out_of_range ("the steady windows around a change must lie inside the render");

        Figures f;
        const auto steadyStep = std::max (largestStep (beforeStart, transitionStart), largestStep (transitionEnd, afterEnd));
        f.stepRatio = largestStep (transitionStart, transitionEnd) / std::max (steadyStep, 1.0e-12);

        const auto steadyBand = std::max (bandRms (beforeStart, transitionStart), bandRms (transitionEnd, afterEnd));
        const auto steadyLevel = std::max (levelRms (beforeStart, transitionStart), levelRms (transitionEnd, afterEnd));
        auto worstScore = -std::numeric_limits<double>::infinity();

        for (int start = firstChange - ms (5.0); start + ms (10.0) <= transitionEnd; start += ms (5.0))
        {
            const auto band = bandRms (start, start + ms (10.0));
            const auto rise = decibels (band / steadyBand);
            const auto level = decibels (band / steadyLevel);

            // Positive when the window fails both ways; the least failing way counts.
            const auto score = std::min (rise - maxHighBandRiseDb, level - inaudibleHighBandDb);

            if (score > worstScore)
            {
                worstScore = score;
                f.highBandRiseDb = rise;
                f.highBandLevelDb = level;
                f.worstWindowMs = (start - firstChange) * 1000.0 / rate;
            }
        }

        return f;
    }

private:
    static double decibels (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-30)); }

    double largestStep (int start, int end) const
    {
        double largest = 0.0;

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            for (int i = std::max (start, 1); i < end; ++i)
                largest = std::max (largest, (double) std::abs (output.getSample (ch, i) - output.getSample (ch, i - 1)));

        return largest;
    }

    double levelRms (int start, int end) const
    {
        double sum = 0.0;

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            for (int i = start; i < end; ++i)
                sum += (double) output.getSample (ch, i) * output.getSample (ch, i);

        return std::sqrt (sum / ((end - start) * output.getNumChannels()) + 1.0e-60);
    }

    double bandRms (int start, int end) const
    {
        double sum = 0.0;

        for (const auto& band : highBand)
            for (int i = start; i < end; ++i)
                sum += band[(size_t) i] * band[(size_t) i];

        return std::sqrt (sum / ((end - start) * (double) highBand.size()) + 1.0e-60);
    }

    const juce::AudioBuffer<float>& output;
    const double rate;
    std::vector<std::vector<double>> highBand;
};
} // namespace ClickMeasure
