#pragma once

#include "editor/EditorLayout.h"

#include <cmath>
#include <vector>

// What is printed around each control and where its moving part points. The knob
// ranges mirror the parameter ranges; the angles mirror what the editor's knob
// look-and-feels and the meter component will show for a value.
namespace Dials
{
    constexpr double pi = 3.14159265358979323846;

    // juce::Slider's default rotary parameters, clockwise from 12 o'clock.
    constexpr double rotaryStartAngle = 1.2 * pi;
    constexpr double rotaryEndAngle   = 2.8 * pi;

    constexpr int lastFrame = Layout::filmStripFrameCount - 1;

    enum class KnobStyle { big, chickenHead, mini };

    // Radii as shares of half the knob's smaller side: the knob picture stays inside
    // 'knob', the printed ticks start just outside it.
    struct DialGeometry
    {
        float knob, tickInner, minorOuter, majorOuter;
        float numberCapHeight;   // pixels
    };

    inline DialGeometry geometryOf (KnobStyle style)
    {
        switch (style)
        {
            case KnobStyle::big:          return { 0.735f, 0.80f, 0.85f, 0.885f, 10.5f };
            case KnobStyle::chickenHead:  return { 0.86f,  0.92f, 0.98f, 1.03f,  9.5f };
            case KnobStyle::mini:         return { 0.70f,  0.79f, 0.88f, 0.94f,  9.5f };
        }

        return {};
    }

    struct Mark
    {
        double value;
        const char* label;   // nullptr: a minor tick without a number; '-' is printed as a minus sign
    };

    struct Knob
    {
        const char* name;
        Layout::Rect bounds;
        Layout::Picture strip;
        KnobStyle style;
        double minimum, maximum;
        bool skewed;
        std::vector<Mark> marks;
    };

    // Position 0..1 along the knob's travel, as the knob look-and-feels compute it.
    inline double proportionOf (const Knob& knob, double value)
    {
        const auto p = (value - knob.minimum) / (knob.maximum - knob.minimum);

        if (! knob.skewed)
            return p;

        // The exponent goes through single precision, as the look-and-feel does.
        const auto exponent = (float) (std::log (0.2) / std::log (knob.minimum / (knob.maximum - knob.minimum)));
        return std::pow (p, (double) exponent);
    }

    inline double angleOfProportion (double proportion)
    {
        return rotaryStartAngle + proportion * (rotaryEndAngle - rotaryStartAngle);
    }

    inline double angleOfFrame (int frame)
    {
        return angleOfProportion ((double) frame / (double) lastFrame);
    }

    // The frame the knob look-and-feels draw for a value (rounded up).
    inline int frameOf (const Knob& knob, double value)
    {
        return (int) std::ceil (proportionOf (knob, value) * (double) lastFrame);
    }

    inline std::vector<Mark> every (double from, double to, double step)
    {
        std::vector<Mark> marks;

        for (auto v = from; v <= to + step * 0.001; v += step)
            marks.push_back ({ v, nullptr });

        return marks;
    }

    inline std::vector<Mark> combine (std::vector<Mark> labelled, const std::vector<Mark>& minor)
    {
        for (auto& m : minor)
        {
            bool taken = false;

            for (auto& l : labelled)
                taken = taken || std::abs (l.value - m.value) < 1.0e-9;

            if (! taken)
                labelled.push_back (m);
        }

        return labelled;
    }

    inline const std::vector<Knob>& knobs()
    {
        static const std::vector<Knob> all
        {
            { "Crust", Layout::knob1, Layout::knob1Strip, KnobStyle::big, -24.0, 10.0, false,
              combine ({ { -24.0, "-24" }, { -18.0, "-18" }, { -12.0, "-12" },
                         { -6.0, "-6" }, { 0.0, "0" }, { 6.0, "+6" }, { 10.0, "+10" } },
                       every (-24.0, 10.0, 2.0)) },
            { "Smash", Layout::knob2, Layout::knob2Strip, KnobStyle::big, 0.0, 25.0, false,
              combine ({ { 0.0, "0" }, { 5.0, "5" }, { 10.0, "10" }, { 15.0, "15" }, { 20.0, "20" }, { 25.0, "25" } },
                       every (0.0, 25.0, 1.0)) },
            { "Pre LoCut", Layout::knob3, Layout::knob3Strip, KnobStyle::chickenHead, 20.0, 200.0, false,
              combine ({ { 20.0, "20" }, { 50.0, "50" }, { 100.0, "100" }, { 150.0, "150" }, { 200.0, "200" } },
                       every (20.0, 200.0, 10.0)) },
            { "Pre HiCut", Layout::knob4, Layout::knob4Strip, KnobStyle::chickenHead, 10000.0, 20000.0, false,
              combine ({ { 10000.0, "10k" }, { 12000.0, "12k" }, { 14000.0, "14k" }, { 16000.0, "16k" },
                         { 18000.0, "18k" }, { 20000.0, "20k" } },
                       every (10000.0, 20000.0, 1000.0)) },
            { "Post LoCut", Layout::knob5, Layout::knob5Strip, KnobStyle::chickenHead, 20.0, 20000.0, true,
              { { 20.0, "20" }, { 100.0, "100" }, { 1000.0, "1k" }, { 5000.0, "5k" }, { 20000.0, "20k" },
                { 30.0, nullptr }, { 50.0, nullptr }, { 200.0, nullptr }, { 500.0, nullptr },
                { 2000.0, nullptr }, { 10000.0, nullptr } } },
            { "Post HighCut", Layout::knob6, Layout::knob6Strip, KnobStyle::chickenHead, 20.0, 20000.0, true,
              { { 20.0, "20" }, { 100.0, "100" }, { 1000.0, "1k" }, { 5000.0, "5k" }, { 20000.0, "20k" },
                { 30.0, nullptr }, { 50.0, nullptr }, { 200.0, nullptr }, { 500.0, nullptr },
                { 2000.0, nullptr }, { 10000.0, nullptr } } },
            { "Dry/Wet", Layout::knob7, Layout::knob7And8Strip, KnobStyle::mini, 0.0, 100.0, false,
              combine ({ { 0.0, "0" }, { 50.0, "50" }, { 100.0, "100" } }, every (0.0, 100.0, 10.0)) },
            { "Output Gain", Layout::knob8, Layout::knob7And8Strip, KnobStyle::mini, -81.0, 0.0, false,
              { { -81.0, "-81" }, { -40.0, "-40" }, { -10.0, "-10" }, { 0.0, "0" },
                { -70.0, nullptr }, { -60.0, nullptr }, { -50.0, nullptr }, { -30.0, nullptr }, { -20.0, nullptr } } },
        };

        return all;
    }

    //==============================================================================
    // Gain-reduction meter: the processor turns g dB of gain change (g <= 0) into a
    // needle position with this polynomial; the dial is printed from the same curve.
    inline double meterPositionForReduction (double reductionDb)
    {
        const auto x = std::pow (10.0, (-reductionDb - 2.15) / 20.0);
        const auto y = 0.000265126 + 0.3941142 * x + 1.47376 * x * x - 2.784559 * std::pow (x, 3.0)
                     + 3.744436 * std::pow (x, 4.0) - 1.828593 * std::pow (x, 5.0);
        return y < 0.0 ? 0.0 : (y > 1.0 ? 1.0 : y);
    }

    struct MeterMark
    {
        double reductionDb;
        const char* label;
    };

    inline const std::vector<MeterMark>& meterMarks()
    {
        static const std::vector<MeterMark> all
        {
            { 0.0, "0" }, { 1.0, "1" }, { 3.0, "3" }, { 6.0, "6" }, { 10.0, "10" }, { 20.0, "20" },
            { 2.0, nullptr }, { 4.0, nullptr }, { 5.0, nullptr }, { 8.0, nullptr }, { 15.0, nullptr },
        };

        return all;
    }

    // Needle geometry in the meter strip's frame. The pivot sits low, and a little left
    // of centre, so the travel the needle really uses (heavy reduction up to the rest
    // position at 0 dB) swings wide and symmetric; the dial around it is printed on
    // the background.
    constexpr float meterPivotX = 26.0f;
    constexpr float meterPivotY = 51.0f;
    constexpr float needleLength = 29.3f;
    constexpr double needleStartAngle = -58.0 * pi / 180.0;   // position 0, clockwise from 12 o'clock
    constexpr double needleEndAngle   =  77.0 * pi / 180.0;   // position 1

    inline double needleAngleOfPosition (double position)
    {
        return needleStartAngle + position * (needleEndAngle - needleStartAngle);
    }

    inline double meterAngleOfReduction (double reductionDb)
    {
        return needleAngleOfPosition (meterPositionForReduction (reductionDb));
    }

    // The bezel printed on the background, centred over the needle strip; the lit
    // face is the bezel less its rim. It reaches well beyond the strip on every side
    // but the top, for numbers large enough to read.
    constexpr float meterBezelWidth = 140.0f;
    constexpr float meterBezelHeight = 104.0f;
    constexpr float meterBezelTop = 2.0f;
    constexpr float meterBezelRim = 6.0f;

    constexpr float meterNumberCapHeight = 9.5f;

    // The ticks start on the needle's reach; the numbers sit on a ring beyond them.
    constexpr float meterScaleRadius = needleLength + 1.5f;
    constexpr float meterMajorTickLength = 11.0f;
    constexpr float meterMinorTickLength = 5.5f;
    constexpr float meterNumberRadius = 52.0f;
}
