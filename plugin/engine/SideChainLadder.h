#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

// The side chain's 24 dB/octave high-pass: the framework's ladder filter in
// its HPF24 mode at a fixed cut-off, resonance and drive, for one channel.
// The same filter as juce::dsp::LadderFilter<float>::processSample (the same
// saturation table, coefficients and stages), with its feedback path
// shortened: every sample waits for the one before through the last stage,
// the saturation and the four stages again, which made it the longest chain
// of dependent operations in the whole signal chain. Here the feedback's
// constant factors are folded into its table, the drive into the table's
// index, and the last stage is computed from the first one directly
// (b0^4 a plus the older terms), so a sample waits for about half as many
// steps. The results differ from the framework's by rounding only (the tests
// bound it); the stages, their gains and the corner are the same.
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
          // The framework maps resonance 0..1 onto 0.1..1; the feedback is
          // that times -4.
          feedback (juce::jmap (resonanceToUse, 0.1f, 1.0f) * -4.0f)
    {
        // The framework's table: tanh at 128 points from -5 to 5 and a guard
        // point repeating the last, read by linear interpolation.
        for (size_t i = 0; i < tablePoints; ++i)
            table[i] = std::tanh (juce::jlimit (tableMin, tableMax, juce::jmap ((float) i, 0.0f, (float) (tablePoints - 1), tableMin, tableMax)));

        table[tablePoints] = table[tablePoints - 1];

        for (size_t i = 0; i < tablePoints; ++i)
            slopes[i] = table[i + 1] - table[i];

        // The feedback's table: the saturation times gain2 and the feedback,
        // read at the last stage's value times drive2 (folded into the index).
        const auto feedbackScale = feedback * gain2;

        for (size_t i = 0; i <= tablePoints; ++i)
            feedbackTable[i] = feedbackScale * table[i];

        for (size_t i = 0; i < tablePoints; ++i)
            feedbackSlopes[i] = feedbackScale * slopes[i];

        // The limits of the last stage's value that keep the index inside
        // the table (0 <= index < 128, with or without fused multiply-add),
        // nudged inwards until they do after rounding.
        const auto indexAt = [] (float x, bool fused) { return fused ? std::fma (feedbackScaler, x, offset) : feedbackScaler * x + offset; };
        feedbackLow = tableMin / drive2;
        feedbackHigh = tableMax / drive2;

        while (indexAt (feedbackLow, true) < 0.0f || indexAt (feedbackLow, false) < 0.0f)
            feedbackLow = std::nextafter (feedbackLow, 0.0f);

        while (indexAt (feedbackHigh, true) >= (float) tablePoints || indexAt (feedbackHigh, false) >= (float) tablePoints)
            feedbackHigh = std::nextafter (feedbackHigh, 0.0f);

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
        b0Fourth = (b0 * b0) * (b0 * b0);
    }

    void reset() noexcept { state.fill (0.0f); }

    // With fused multiply-add where the processor has it (the caller's
    // function is built for it), else rounded step by step.
    template <bool fused = false>
    float processSample (float input) noexcept
    {
        Run run (*this);
        return run.template process<fused> (input);
    }

    // The filter for a stretch of samples, its state in locals; written back
    // when the run ends.
    class Run
    {
    public:
        explicit Run (SideChainLadder& l) noexcept
            : ladder (l), a1 (l.a1), b0 (l.b0), b1 (l.b1), b0Fourth (l.b0Fourth),
              s0 (l.state[0]), s1 (l.state[1]), s2 (l.state[2]), s3 (l.state[3]), s4 (l.state[4])
        {
        }

        ~Run() { ladder.state = { s0, s1, s2, s3, s4 }; }

        // Back to the state of a new filter.
        void clear() noexcept { s0 = s1 = s2 = s3 = s4 = 0.0f; }

        template <bool fused = false>
        float process (float input) noexcept
        {
            const auto dx = gain * saturation (drive * input);

            // feedback x gain2 x the saturation of drive2 x s4, from the
            // folded table (the framework also subtracts dx x comp, with comp
            // 0 in this mode).
            const auto index = mulAdd<fused> (feedbackScaler, juce::jlimit (ladder.feedbackLow, ladder.feedbackHigh, s4), offset);
            const auto i = (unsigned int) index;
            const auto f = index - (float) i;
            const auto a = dx + mulAdd<fused> (f, ladder.feedbackSlopes[i], ladder.feedbackTable[i]);

            // The four stages, b = b0 a + (b1 s0 + a1 s1) and so on; the
            // last one also as b0^4 a plus the older terms, which the next
            // sample's feedback waits for.
            const auto p1 = mulAdd<fused> (b1, s0, a1 * s1);
            const auto p2 = mulAdd<fused> (b1, s1, a1 * s2);
            const auto p3 = mulAdd<fused> (b1, s2, a1 * s3);
            const auto p4 = mulAdd<fused> (b1, s3, a1 * s4);
            const auto b = mulAdd<fused> (b0, a, p1);
            const auto c = mulAdd<fused> (b0, b, p2);
            const auto d = mulAdd<fused> (b0, c, p3);
            const auto older = mulAdd<fused> (b0, mulAdd<fused> (b0, mulAdd<fused> (b0, p1, p2), p3), p4);
            const auto e = mulAdd<fused> (b0Fourth, a, older);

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

        template <bool fused>
        static float mulAdd (float x, float y, float z) noexcept
        {
            if constexpr (fused)
                return std::fma (x, y, z);
            else
                return x * y + z;
        }

        SideChainLadder& ladder;
        const float a1, b0, b1, b0Fourth;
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
    static constexpr float feedbackScaler = scaler * drive2;

    const float cutoffHz;
    const float feedback;
    float a1 = 0.0f, b0 = 0.0f, b1 = 0.0f, b0Fourth = 0.0f;
    std::array<float, 5> state {};
    std::array<float, tablePoints + 1> table {}, feedbackTable {};
    std::array<float, tablePoints> slopes {}, feedbackSlopes {};
    float feedbackLow = 0.0f, feedbackHigh = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (SideChainLadder)
};
