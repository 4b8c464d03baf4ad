#pragma once

#include <JuceHeader.h>

#include <array>
#include <cmath>

// The side chain's 24 dB/octave high-pass: the framework's ladder filter in
// its HPF24 mode at a fixed cut-off, resonance and drive, computing exactly
// what juce::dsp::LadderFilter<float>::processSample computes (the same
// saturation table, constants and order of operations) for one channel.
//
// Unlike the framework's filter, the rate can change while the state is
// kept: the corner stays at the same frequency in Hz, so the state (the
// stages' low-passed values) means the same at the new rate, and an "os"
// change does not restart the detector from silence.
class SideChainLadder
{
public:
    SideChainLadder (float cutoffHzToUse, float resonanceToUse)
        : cutoffHz (cutoffHzToUse),
          // The framework maps resonance 0..1 onto 0.1..1.
          scaledResonance (juce::jmap (resonanceToUse, 0.1f, 1.0f))
    {
        setSampleRate (44100.0);
    }

    // Keeps the state: see above.
    void setSampleRate (double rate) noexcept
    {
        // The framework's arithmetic: the rate in single precision, the scaler
        // -2 pi / rate, a1 = exp (cutoff x scaler).
        const auto scaler = (float) (-2.0 * juce::MathConstants<double>::pi) / (float) rate;
        a1 = std::exp (cutoffHz * scaler);
        const auto g = a1 * -1.0f + 1.0f;
        b0 = g * 0.76923076923f;
        b1 = g * 0.23076923076f;
    }

    void reset() noexcept { state.fill (0.0f); }

    float processSample (float input) noexcept
    {
        auto& s = state;
        const auto dx = gain * saturation (drive * input);
        // HPF24 has no feedback compensation (comp = 0): dx * comp is 0 x dx.
        const auto a = dx + scaledResonance * -4.0f * (gain2 * saturation (drive2 * s[4]) - dx * 0.0f);

        const auto b = b1 * s[0] + a1 * s[1] + b0 * a;
        const auto c = b1 * s[1] + a1 * s[2] + b0 * b;
        const auto d = b1 * s[2] + a1 * s[3] + b0 * c;
        const auto e = b1 * s[3] + a1 * s[4] + b0 * d;

        s[0] = a;
        s[1] = b;
        s[2] = c;
        s[3] = d;
        s[4] = e;

        return a * mix[0] + b * mix[1] + c * mix[2] + d * mix[3] + e * mix[4];
    }

private:
    // The framework's default drive, and what it derives from it.
    static constexpr float drive = 1.2f;
    const float gain = std::pow (drive, -2.642f) * 0.6103f + 0.3903f;
    const float drive2 = drive * 0.04f + 0.96f;
    const float gain2 = std::pow (drive2, -2.642f) * 0.6103f + 0.3903f;

    // HPF24's weights of the five stages, times the framework's output gain 1.2.
    const std::array<float, 5> mix { 1.0f * 1.2f, -4.0f * 1.2f, 6.0f * 1.2f, -4.0f * 1.2f, 1.0f * 1.2f };

    const float cutoffHz;
    const float scaledResonance;
    float a1 = 0.0f, b0 = 0.0f, b1 = 0.0f;
    std::array<float, 5> state {};

    juce::dsp::LookupTableTransform<float> saturation { [] (float x) { return std::tanh (x); }, -5.0f, 5.0f, 128 };

    JUCE_DECLARE_NON_COPYABLE (SideChainLadder)
};
