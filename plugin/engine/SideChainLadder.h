#pragma once

#include <juce_dsp/juce_dsp.h>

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
//
// Its feedback path (the last stage, the saturation table, the four stages
// again) is a long chain of dependent operations, sample after sample: Run
// keeps the state in registers for a stretch of samples, so that other work
// of the chain can overlap with it.
class SideChainLadder
{
public:
    SideChainLadder (float cutoffHzToUse, float resonanceToUse)
        : cutoffHz (cutoffHzToUse),
          // The framework maps resonance 0..1 onto 0.1..1; the feedback is
          // that times -4.
          feedback (juce::jmap (resonanceToUse, 0.1f, 1.0f) * -4.0f)
    {
        // The framework's table: tanh at 128 points from -5 to 5 and a guard
        // point repeating the last, read by linear interpolation.
        for (size_t i = 0; i < tablePoints; ++i)
            table[i] = std::tanh (juce::jlimit (tableMin, tableMax, juce::jmap ((float) i, 0.0f, (float) (tablePoints - 1), tableMin, tableMax)));

        table[tablePoints] = table[tablePoints - 1];

        // The interpolation's x1 - x0, as the framework computes it at every
        // read (the same subtraction, so the same value).
        for (size_t i = 0; i < tablePoints; ++i)
            slopes[i] = table[i + 1] - table[i];

        setSampleRate (44100.0);
    }

    // Keeps the state: see above.
    void setSampleRate (double rate) noexcept
    {
        // The framework's arithmetic: the rate in single precision, the scaler
        // -2 pi / rate, a1 = exp (cutoff x scaler).
        const auto radiansPerHz = (float) (-2.0 * juce::MathConstants<double>::pi) / (float) rate;
        a1 = std::exp (cutoffHz * radiansPerHz);
        const auto g = a1 * -1.0f + 1.0f;
        b0 = g * 0.76923076923f;
        b1 = g * 0.23076923076f;
    }

    void reset() noexcept { state.fill (0.0f); }

    float processSample (float input) noexcept
    {
        Run run (*this);
        return run.process (input);
    }

    // The filter for a stretch of samples, its state in locals; written back
    // when the run ends.
    class Run
    {
    public:
        explicit Run (SideChainLadder& l) noexcept
            : ladder (l), a1 (l.a1), b0 (l.b0), b1 (l.b1), feedback (l.feedback),
              s0 (l.state[0]), s1 (l.state[1]), s2 (l.state[2]), s3 (l.state[3]), s4 (l.state[4])
        {
        }

        ~Run() { ladder.state = { s0, s1, s2, s3, s4 }; }

        // Back to the state of a new filter.
        void clear() noexcept { s0 = s1 = s2 = s3 = s4 = 0.0f; }

        float process (float input) noexcept
        {
            const auto dx = gain * saturation (drive * input);

            // The framework subtracts dx x comp inside the bracket, with comp
            // 0 in this mode: dx is finite, and the saturated value is never
            // -0 (the interpolation gives +0 where it gives zero), so taking
            // away a zero never changes it.
            const auto a = dx + feedback * (gain2 * saturation (drive2 * s4));

            const auto b = b1 * s0 + a1 * s1 + b0 * a;
            const auto c = b1 * s1 + a1 * s2 + b0 * b;
            const auto d = b1 * s2 + a1 * s3 + b0 * c;
            const auto e = b1 * s3 + a1 * s4 + b0 * d;

            s0 = a;
            s1 = b;
            s2 = c;
            s3 = d;
            s4 = e;

            return a * mix0 + b * mix1 + c * mix2 + d * mix3 + e * mix4;
        }

    private:
        // The framework's LookupTableTransform::processSample: the input
        // limited to the table's range, the index scaled and offset, the two
        // neighbours interpolated.
        float saturation (float x) const noexcept
        {
            const auto index = scaler * juce::jlimit (tableMin, tableMax, x) + offset;
            const auto i = (unsigned int) index;
            const auto f = index - (float) i;
            return ladder.table[i] + f * ladder.slopes[i];
        }

        SideChainLadder& ladder;
        const float a1, b0, b1, feedback;
        float s0, s1, s2, s3, s4;

        JUCE_DECLARE_NON_COPYABLE (Run)
    };

private:
    // The framework's default drive, and what it derives from it.
    static constexpr float drive = 1.2f;
    static inline const float gain = std::pow (drive, -2.642f) * 0.6103f + 0.3903f;
    static constexpr float drive2 = drive * 0.04f + 0.96f;
    static inline const float gain2 = std::pow (drive2, -2.642f) * 0.6103f + 0.3903f;

    // HPF24's weights of the five stages, times the framework's output gain 1.2.
    static constexpr float mix0 = 1.0f * 1.2f, mix1 = -4.0f * 1.2f, mix2 = 6.0f * 1.2f, mix3 = -4.0f * 1.2f, mix4 = 1.0f * 1.2f;

    // The saturation table's range and points, and the framework's scaler
    // (points - 1) / range and offset -min x scaler.
    static constexpr size_t tablePoints = 128;
    static constexpr float tableMin = -5.0f, tableMax = 5.0f;
    static constexpr float scaler = (float) (tablePoints - 1) / (tableMax - tableMin);
    static constexpr float offset = -tableMin * scaler;

    const float cutoffHz;
    const float feedback;
    float a1 = 0.0f, b0 = 0.0f, b1 = 0.0f;
    std::array<float, 5> state {};
    std::array<float, tablePoints + 1> table {};
    std::array<float, tablePoints> slopes {};

    JUCE_DECLARE_NON_COPYABLE (SideChainLadder)
};
