/*
 * Renders a measurement sheet into one RGB image. draw lays out a header, a three-by-two grid of
 * plot panels and a figures column, then calls one drawing function per cell, each reading the
 * same Measure::Sheet. Each panel function calls panel to frame its cell and get the plot area. It
 * then builds a Plot from two Axis ranges and paints the background, grid, border, traces, axis
 * labels and legend in that order, so later strokes cover earlier ones. Plot::trace records the
 * screen points it draws, and Plot::legend counts them to pick the emptiest corner, so a panel's
 * legend must come after all its traces. settingsLine condenses the parameter list into the
 * header's summary line.
 */
#include "MeasureSheet.h"

#include "ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace MeasureSheet
{
namespace
{
using Measure::Sheet;

namespace Colours
{
    // Colours shared by every panel, as packed ARGB values; page is both the image fill and the
    // translucent fill behind each legend box.
    const juce::Colour page { 0xffffffff };
    const juce::Colour plotBackground { 0xfffbfbfc };
    const juce::Colour frame { 0xff9aa0a6 };
    const juce::Colour grid { 0xffdde1e5 };
    const juce::Colour minorGrid { 0xffeef0f2 };
    const juce::Colour text { 0xff202124 };
    const juce::Colour quietText { 0xff5f6368 };
    const juce::Colour output { 0xff1a66b3 };
    const juce::Colour identity { 0xff8a8f95 };
    const juce::Colour reduction { 0xffc2410c };
    const juce::Colour harmonic { 0xffd97706 };
    const juce::Colour highlight { 0xfffff4d6 };
    const juce::Colour choice4x { 0xff2e7d32 };
}

// The figures table's column at the right of the panels.
constexpr float figuresWidth = 330.0f;

// The editor's embedded preset font (resource 23): the sheet looks the same on
// every machine, whatever fonts it has.
juce::Font font (float heightPx)
{
    static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::temp_binary_data_23, (size_t) BinaryData::temp_binary_data_23Size);

    return (typeface != nullptr ? juce::Font (typeface) : juce::Font()).withHeight (heightPx);
}

// Non-finite values, such as the NaN the lookups in drawFigures return when a point is missing,
// print as a dash; for example, -3.456 with the default one decimal gives "-3.5 dB".
juce::String formatDb (double value, int decimals = 1)
{
    return std::isfinite (value) ? juce::String (value, decimals) + " dB" : juce::String ("-");
}

// Below 1 kHz the value is rounded to a whole number, so 440.4 gives "440". From 1 kHz up it is
// shown in kilohertz with a "k". Whole kilohertz values and anything from 10 kHz up ask for no
// decimals, so 2500 gives "2.5k" with one decimal.
juce::String hzLabel (double hz)
{
    return hz >= 1000.0 ? juce::String (hz / 1000.0, hz >= 10000.0 || std::fmod (hz, 1000.0) == 0.0 ? 0 : 1) + "k"
                        : juce::String ((int) std::lround (hz));
}

// Collects every multiple of step from lo to hi inclusive; step must be positive. The 1e-9
// tolerances keep ends that sit exactly on a multiple from being lost to rounding. Values within
// that tolerance of zero are snapped to exactly 0 so the label never reads as a negative zero.
// Example: lo -60, hi 6, step 6 gives -60, -54, ..., 0, 6. If lo is above hi, the result is empty.
std::vector<double> ticksFrom (double lo, double hi, double step)
{
    std::vector<double> ticks;

    for (auto t = std::ceil (lo / step - 1.0e-9) * step; t <= hi + 1.0e-9 * step; t += step)
        ticks.push_back (std::abs (t) < 1.0e-9 * step ? 0.0 : t);

    return ticks;
}

// Smallest step from the list that splits the span into at most maxIntervals.
double stepFor (double span, int maxIntervals, std::initializer_list<double> steps)
{
    // Returns the first listed step that fits, so the list must be in ascending order; if none
    // fits, the last, largest step is returned. Example: span 66 with at most 12 intervals tries
    // 66/6 = 11, which fits, so the step is 6. A span of 0 always takes the first entry. The list
    // must not be empty.
    for (const auto s : steps)
        if (span / s <= maxIntervals + 1.0e-9)
            return s;

    return *(steps.end() - 1);
}

//==============================================================================
struct Axis
{
    // The value range mapped onto 0 to 1 along the plot; hi must differ from lo, and a logarithmic
    // axis needs lo, hi and every plotted value above zero.
    double lo, hi;
    bool logarithmic = false;

    // Values outside lo..hi give fractions below 0 or above 1, which the trace clipping hides.
    // Example for a log axis from 20 to 20000: v = 200 gives (log 200 - log 20) / 3 = 1/3.
    double fraction (double v) const
    {
        return logarithmic ? (std::log10 (v) - std::log10 (lo)) / (std::log10 (hi) - std::log10 (lo))
                           : (v - lo) / (hi - lo);
    }
};

struct LegendEntry
{
    juce::String label;
    juce::Colour colour;
    // Selects the dashed sample line in the legend row, matching a trace drawn with dashed set.
    bool dashed = false;
};

// Maps data values into a pixel rectangle and draws on it. It also keeps drawn, every point its
// traces have covered, for legend placement. drawn is read directly by other code, as
// drawStaticCurve does for a second Plot sharing the same area.
class Plot
{
public:
    Plot (juce::Rectangle<float> areaToUse, Axis xAxis, Axis yAxis)
        : area (areaToUse), x (xAxis), y (yAxis) {}

    float px (double v) const { return area.getX() + (float) x.fraction (v) * area.getWidth(); }
    // Screen y grows downward, so the fraction is taken up from the bottom edge: lo lands on the
    // bottom and hi on the top.
    float py (double v) const { return area.getBottom() - (float) y.fraction (v) * area.getHeight(); }

    void background (juce::Graphics& g) const
    {
        g.setColour (Colours::plotBackground);
        g.fillRect (area);
    }

    // Called with an empty list on either axis to draw lines in one direction only;
    // drawFrequencyResponse uses this to lay a lighter minor grid first and the major grid over
    // it.
    void grid (juce::Graphics& g, const std::vector<double>& xTicks, const std::vector<double>& yTicks,
               juce::Colour colour = Colours::grid) const
    {
        g.setColour (colour);

        for (const auto t : xTicks)
            g.drawVerticalLine (juce::roundToInt (px (t)), area.getY(), area.getBottom());

        for (const auto t : yTicks)
            g.drawHorizontalLine (juce::roundToInt (py (t)), area.getX(), area.getRight());
    }

    // Each tick label is centred in a 60 px box just under the plot, with the title 22 px below
    // the bottom edge, inside the 44 px that panel reserves.
    void xAxis (juce::Graphics& g, const std::vector<double>& ticks, const std::function<juce::String (double)>& label,
                const juce::String& title) const
    {
        g.setFont (font (13.0f));
        g.setColour (Colours::text);

        for (const auto t : ticks)
            g.drawText (label (t), juce::Rectangle<float> (px (t) - 30.0f, area.getBottom() + 4.0f, 60.0f, 16.0f),
                        juce::Justification::centredTop);

        g.setFont (font (14.0f));
        g.drawText (title, area.withTop (area.getBottom() + 22.0f).withHeight (18.0f), juce::Justification::centred);
    }

    // Tick labels sit in 40 px boxes outside the chosen edge, and the title is centred 50 px out,
    // within the 58 px panel reserves for a side with an axis.
    void yAxis (juce::Graphics& g, const std::vector<double>& ticks, const std::function<juce::String (double)>& label,
                const juce::String& title, bool right = false, juce::Colour colour = Colours::text) const
    {
        g.setFont (font (13.0f));
        g.setColour (colour);

        for (const auto t : ticks)
        {
            const auto labelArea = right ? juce::Rectangle<float> (area.getRight() + 5.0f, py (t) - 8.0f, 40.0f, 16.0f)
                                         : juce::Rectangle<float> (area.getX() - 45.0f, py (t) - 8.0f, 40.0f, 16.0f);
            g.drawText (label (t), labelArea, right ? juce::Justification::centredLeft : juce::Justification::centredRight);
        }

        // The title runs up the side, read with the head tilted left (or right, on the right).
        g.setFont (font (14.0f));
        const auto centreX = right ? area.getRight() + 50.0f : area.getX() - 50.0f;
        const auto centreY = area.getCentreY();
        // Restores the graphics state when the function returns, so the rotation only affects this
        // title and not any drawing that follows.
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::rotation (right ? juce::MathConstants<float>::halfPi
                                                               : -juce::MathConstants<float>::halfPi,
                                                         centreX, centreY));
        // The box is as long as the plot is tall because, once rotated, its length runs along the
        // side.
        g.drawText (title, juce::Rectangle<float> (area.getHeight(), 18.0f).withCentre ({ centreX, centreY }),
                    juce::Justification::centred);
    }

    // Pairs the points up to the shorter of the two vectors; empty input draws nothing. It is not
    // const because it appends to drawn, so it must run before legend on this plot.
    void trace (juce::Graphics& g, const std::vector<double>& xs, const std::vector<double>& ys, juce::Colour colour,
                float thickness = 2.0f, bool dashed = false)
    {
        juce::Path path;

        for (size_t i = 0; i < std::min (xs.size(), ys.size()); ++i)
        {
            const juce::Point<float> p (px (xs[i]), py (ys[i]));

            if (i == 0)
            {
                path.startNewSubPath (p);
            }
            else
            {
                // Points every few pixels along the line, for the legend to keep clear of.
                const auto from = path.getCurrentPosition();
                const auto steps = (int) std::ceil (from.getDistanceFrom (p) / 4.0f);

                for (int k = 1; k < steps; ++k)
                    drawn.push_back (from + (p - from) * ((float) k / (float) steps));

                path.lineTo (p);
            }

            drawn.push_back (p);
        }

        // A line along the border (no reduction, say) stays visible.
        juce::Graphics::ScopedSaveState save (g);
        // The clip reaches one stroke width past the area, so a line lying exactly on an edge is
        // not cut in half, while values far out of range are still hidden.
        g.reduceClipRegion (area.expanded (thickness).toNearestInt());
        g.setColour (colour);

        if (dashed)
        {
            juce::Path dashedPath;
            const float lengths[] = { 6.0f, 4.0f };
            // A dash pattern of 6 px drawn, 4 px gap, filled as a shape rather than stroked.
            juce::PathStrokeType (thickness).createDashedStroke (dashedPath, path, lengths, 2);
            g.fillPath (dashedPath);
        }
        else
        {
            g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    void border (juce::Graphics& g) const
    {
        g.setColour (Colours::frame);
        g.drawRect (area, 1.0f);
    }

    // A boxed legend in the corner where it hides the fewest drawn points
    // (of this plot and of others sharing its area).
    void legend (juce::Graphics& g, const std::vector<LegendEntry>& entries, const std::vector<juce::Point<float>>& alsoDrawn = {}) const
    {
        const auto rowHeight = 18.0f;
        g.setFont (font (13.0f));
        float textWidth = 0.0f;

        for (const auto& e : entries)
            textWidth = std::max (textWidth, font (13.0f).getStringWidthFloat (e.label));

        // The width holds the 24 px sample line and its margins plus the longest label. The height
        // is one 18 px row per entry plus 4 px of padding above and below.
        const auto w = textWidth + 44.0f, h = rowHeight * (float) entries.size() + 8.0f;
        const auto inner = area.reduced (8.0f);
        // Ordered top-left, top-right, bottom-right, bottom-left; min_element keeps the first of
        // equal counts, so a tie goes to the earlier corner, and an empty plot gets top-left.
        const juce::Rectangle<float> corners[] = {
            { inner.getX(), inner.getY(), w, h }, { inner.getRight() - w, inner.getY(), w, h },
            { inner.getRight() - w, inner.getBottom() - h, w, h }, { inner.getX(), inner.getBottom() - h, w, h },
        };

        const auto hidden = [&] (juce::Rectangle<float> r)
        {
            // Grown by 4 px so points just outside the box edge, whose strokes would still touch
            // it, count as hidden.
            r = r.expanded (4.0f);
            const auto inside = [&r] (juce::Point<float> p) { return r.contains (p); };
            return std::count_if (drawn.begin(), drawn.end(), inside) + std::count_if (alsoDrawn.begin(), alsoDrawn.end(), inside);
        };

        const auto box = *std::min_element (std::begin (corners), std::end (corners),
                                            [&] (auto a, auto b) { return hidden (a) < hidden (b); });
        const auto boxX = box.getX(), boxY = box.getY();

        // Slightly translucent, so any curve under the box still faintly shows through.
        g.setColour (Colours::page.withAlpha (0.92f));
        g.fillRect (box);
        g.setColour (Colours::grid);
        g.drawRect (box, 1.0f);

        for (size_t i = 0; i < entries.size(); ++i)
        {
            // The vertical centre of row i, below the 4 px top padding.
            const auto rowY = boxY + 4.0f + rowHeight * (float) i + rowHeight * 0.5f;
            const auto& e = entries[i];
            juce::Path line;
            line.startNewSubPath (boxX + 6.0f, rowY);
            line.lineTo (boxX + 30.0f, rowY);
            g.setColour (e.colour);

            if (e.dashed)
            {
                juce::Path dashedPath;
                const float lengths[] = { 5.0f, 3.0f };
                juce::PathStrokeType (2.0f).createDashedStroke (dashedPath, line, lengths, 2);
                g.fillPath (dashedPath);
            }
            else
            {
                g.strokePath (line, juce::PathStrokeType (2.5f));
            }

            g.setColour (Colours::text);
            g.drawText (e.label, juce::Rectangle<float> (boxX + 36.0f, rowY - rowHeight * 0.5f, textWidth + 4.0f, rowHeight),
                        juce::Justification::centredLeft);
        }
    }

    juce::Rectangle<float> area;
    Axis x, y;
    std::vector<juce::Point<float>> drawn;
};

//==============================================================================
// A panel's frame and title; returns the area left for the plot.
juce::Rectangle<float> panel (juce::Graphics& g, juce::Rectangle<float> cell, const juce::String& title,
                              const juce::String& subtitle, bool rightAxis, const juce::String& figure = {})
{
    g.setColour (Colours::grid);
    g.drawRect (cell, 1.0f);

    auto inner = cell.reduced (10.0f, 8.0f);
    const auto titleRow = inner.removeFromTop (22.0f);
    g.setColour (Colours::text);
    g.setFont (font (17.0f));
    g.drawText (title, titleRow, juce::Justification::centredLeft);
    g.setFont (font (15.0f));
    g.drawText (figure, titleRow, juce::Justification::centredRight);
    g.setColour (Colours::quietText);
    g.setFont (font (13.0f));
    g.drawFittedText (subtitle, inner.removeFromTop (34.0f).toNearestInt(), juce::Justification::topLeft, 2, 1.0f);

    inner.removeFromTop (8.0f);
    inner.removeFromLeft (58.0f);
    inner.removeFromRight (rightAxis ? 58.0f : 8.0f);
    inner.removeFromBottom (44.0f);
    return inner;
}

// Rounds to the nearest whole number, so -6.4 becomes "-6"; used both for axis ticks and for the
// level constants quoted in subtitles.
juce::String dbTick (double v) { return juce::String ((int) std::lround (v)); }

//==============================================================================
void drawStaticCurve (juce::Graphics& g, juce::Rectangle<float> cell, const Sheet& sheet)
{
    const auto& c = sheet.staticCurve;
    const auto area = panel (g, cell, "1  Static curve",
                             "1 kHz sine, " + dbTick (Measure::staticLowDb) + " to +" + dbTick (Measure::staticHighDb)
                                 + " dBFS in 1 dB steps, each settled",
                             true);

    // The y range starts as the input range so the 1:1 line fits, then widens to take in any
    // output level beyond it.
    auto lo = Measure::staticLowDb, hi = Measure::staticHighDb;

    for (const auto v : c.outputDb)
    {
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }

    // Say the range were -60 to +6: the span 66 gives a 6 dB step, the ends are already multiples
    // of it, and intervals is 11. intervals is then reused for the right-hand scale.
    const auto step = stepFor (hi - lo, 12, { 6.0, 12.0, 24.0, 48.0 });
    lo = std::floor (lo / step) * step;
    hi = std::ceil (hi / step) * step;
    const auto intervals = (int) std::lround ((hi - lo) / step);

    // The reduction scale shares the grid lines, with 0 dB at the bottom.
    const auto maxReduction = c.gainReductionDb.empty() ? 0.0 : *std::max_element (c.gainReductionDb.begin(), c.gainReductionDb.end());
    // The right scale gets as many intervals as the left, so every reduction tick sits on a left
    // grid line. Example: 11 intervals with 8 dB peak reduction rejects 0.5 (16 intervals) and
    // takes 1 dB, giving a 0 to 11 dB scale.
    const auto reductionStep = stepFor (maxReduction, intervals, { 0.5, 1.0, 2.0, 3.0, 5.0, 6.0, 10.0, 12.0, 20.0, 24.0, 50.0 });

    Plot plot (area, { Measure::staticLowDb, Measure::staticHighDb }, { lo, hi });
    Plot reductionPlot (area, plot.x, { 0.0, reductionStep * intervals });

    const auto xTicks = ticksFrom (Measure::staticLowDb, Measure::staticHighDb, 6.0);
    const auto yTicks = ticksFrom (lo, hi, step);
    plot.background (g);
    plot.grid (g, xTicks, yTicks);
    plot.border (g);
    // The dashed identity line through the two corners of the input range, drawn first so the
    // measured curves cover it.
    plot.trace (g, { Measure::staticLowDb, Measure::staticHighDb }, { Measure::staticLowDb, Measure::staticHighDb },
                Colours::identity, 1.5f, true);
    // Reduction is traced before output so the output curve stays on top where they cross.
    reductionPlot.trace (g, c.inputDb, c.gainReductionDb, Colours::reduction, 2.0f);
    plot.trace (g, c.inputDb, c.outputDb, Colours::output, 2.5f);

    plot.xAxis (g, xTicks, dbTick, "input level, dBFS");
    plot.yAxis (g, yTicks, dbTick, "output level, dBFS");
    // Fractional steps such as 0.5 get one decimal; whole values get none.
    reductionPlot.yAxis (g, ticksFrom (0.0, reductionStep * intervals, reductionStep),
                         [] (double v) { return juce::String (v, std::fmod (v, 1.0) == 0.0 ? 0 : 1); },
                         "gain reduction, dB", true, Colours::reduction);

    plot.legend (g, { { "output level", Colours::output },
                      { "1:1 (output = input)", Colours::identity, true },
                      { "gain reduction (right scale)", Colours::reduction } },
                 reductionPlot.drawn);
}

void drawTimeResponse (juce::Graphics& g, juce::Rectangle<float> cell, const Sheet& sheet)
{
    const auto& t = sheet.timeResponse;
    // Attack and release come out as NaN when not measured, and are then shown as a dash.
    const auto figure = [] (double ms) { return std::isfinite (ms) ? juce::String (ms, 2) + " ms" : juce::String ("-"); };
    const auto area = panel (g, cell, "2  Time response",
                             "1 kHz tone stepping " + dbTick (Measure::timeLowDb) + " > " + dbTick (Measure::timeHighDb)
                                 + " > " + dbTick (Measure::timeLowDb) + " dBFS; times to 63 % of each step",
                             false, "attack " + figure (t.attackMs) + ", release " + figure (t.releaseMs));

    const auto maxReduction = t.gainReductionDb.empty() ? 0.0 : *std::max_element (t.gainReductionDb.begin(), t.gainReductionDb.end());
    // 10% headroom over the peak. Example: 3 dB peak gives 3.3; 0.25 would need 13.2 intervals,
    // 0.5 needs 6.6, so the step is 0.5. The top is ceil(6.6) × 0.5 = 3.5, which beats the
    // four-step minimum of 2. With no reduction, the step is 0.25 and the top is 1.
    const auto step = stepFor (maxReduction * 1.1, 8, { 0.25, 0.5, 1.0, 2.0, 3.0, 5.0, 6.0, 10.0, 12.0, 20.0, 24.0 });
    const auto top = std::max (step * 4.0, std::ceil (maxReduction * 1.1 / step) * step);
    const auto endMs = Measure::timeHighMs + Measure::timeAfterMs;

    // The x axis starts before 0 ms so the settled state before the step up shows, though ticks
    // only begin at 0.
    Plot plot (area, { -Measure::timeBeforeMs, endMs }, { 0.0, top });
    const auto xTicks = ticksFrom (0.0, endMs, 100.0);
    const auto yTicks = ticksFrom (0.0, top, step);

    plot.background (g);
    g.setColour (Colours::highlight);
    // Shades the stretch while the tone is at the high level, from the step up at 0 to the step
    // down at timeHighMs; drawn before the grid so grid lines stay visible on it.
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (plot.px (0.0), area.getY(), plot.px (Measure::timeHighMs), area.getBottom()));
    plot.grid (g, xTicks, yTicks);
    plot.border (g);
    plot.trace (g, t.timeMs, t.gainReductionDb, Colours::reduction, 2.0f);

    g.setFont (font (13.0f));
    g.setColour (Colours::quietText);
    // Each level label sits at the bottom left of the stretch it applies to.
    g.drawText (dbTick (Measure::timeHighDb) + " dBFS", juce::Rectangle<float> (plot.px (0.0) + 4.0f, area.getBottom() - 20.0f, 100.0f, 16.0f),
                juce::Justification::centredLeft);
    g.drawText (dbTick (Measure::timeLowDb) + " dBFS", juce::Rectangle<float> (plot.px (Measure::timeHighMs) + 4.0f, area.getBottom() - 20.0f, 100.0f, 16.0f),
                juce::Justification::centredLeft);

    g.setColour (Colours::text);

    // Below 0.01 dB the trace lies on the bottom edge, so a note says there is nothing to see.
    if (maxReduction < 0.01)
        g.drawText ("no gain reduction at these settings", area.withTrimmedTop (area.getHeight() * 0.4f).withHeight (18.0f),
                    juce::Justification::centred);

    // The step-down time in the title is cast to int, which drops any fraction of a millisecond.
    plot.xAxis (g, xTicks, [] (double v) { return juce::String ((int) std::lround (v)); }, "time, ms (step up at 0 ms, down at "
                                                                                             + juce::String ((int) Measure::timeHighMs) + " ms)");
    plot.yAxis (g, yTicks, [] (double v) { return juce::String (v, std::fmod (v, 1.0) == 0.0 ? 0 : 2); }, "gain reduction, dB");
}

// Major grid lines and labels for the 20 Hz to 20 kHz log axis.
const std::vector<double> decadeTicks { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 };

// The multiples 1 to 9 of each decade from 10 to 10000 Hz that fall inside the response range,
// ends included, such as 20, 30, ..., 90, 100, 200, and so on.
std::vector<double> minorDecadeTicks()
{
    std::vector<double> ticks;

    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
        for (int m = 1; m <= 9; ++m)
            if (m * decade >= Measure::responseLowHz && m * decade <= Measure::responseHighHz)
                ticks.push_back (m * decade);

    return ticks;
}

void drawFrequencyResponse (juce::Graphics& g, juce::Rectangle<float> cell, const Sheet& sheet)
{
    const auto& r = sheet.frequencyResponse;
    const auto area = panel (g, cell, "3  Frequency response",
                             "sine at " + dbTick (Measure::responseLevelDb) + " dBFS, stepped 20 Hz to 20 kHz, gain output/input",
                             false);

    // With no data, both start at 0, and the padding below turns that into a -6 to +6 dB range.
    auto lo = 0.0, hi = 0.0;

    if (! r.magnitudeDb.empty())
    {
        lo = *std::min_element (r.magnitudeDb.begin(), r.magnitudeDb.end());
        hi = *std::max_element (r.magnitudeDb.begin(), r.magnitudeDb.end());
    }

    // At least 12 dB tall, so a flat response reads as flat.
    const auto middle = 0.5 * (lo + hi);
    // Example: data from -0.2 to 0.1 has middle -0.05, so the range becomes -6.05 to 5.95. That
    // spans 12 dB, which needs a 2 dB step (1 dB would give 12 intervals), and snaps outward to
    // -8..6.
    lo = std::min (lo - 1.0, middle - 6.0);
    hi = std::max (hi + 1.0, middle + 6.0);
    const auto step = stepFor (hi - lo, 10, { 1.0, 2.0, 3.0, 6.0, 12.0, 24.0 });
    lo = std::floor (lo / step) * step;
    hi = std::ceil (hi / step) * step;

    Plot plot (area, { Measure::responseLowHz, Measure::responseHighHz, true }, { lo, hi });
    const auto yTicks = ticksFrom (lo, hi, step);
    plot.background (g);
    // Minor lines go first, in a lighter colour, so the major lines are painted over them.
    plot.grid (g, minorDecadeTicks(), {}, Colours::minorGrid);
    plot.grid (g, decadeTicks, yTicks);
    plot.border (g);
    plot.trace (g, r.frequencyHz, r.magnitudeDb, Colours::output, 2.5f);

    plot.xAxis (g, decadeTicks, hzLabel, "frequency, Hz");
    plot.yAxis (g, yTicks, dbTick, "gain, dB");
}

void drawHarmonics (juce::Graphics& g, juce::Rectangle<float> cell, const Sheet& sheet)
{
    const auto& h = sheet.harmonics;
    const auto area = panel (g, cell, "5  Harmonics",
                             "1 kHz sine at " + dbTick (Measure::harmonicsLevelDb) + " dBFS, settled; 7-term Blackman-Harris FFT",
                             false, "THD (2nd to 10th) " + formatDb (h.levels.thdDb));

    // A fixed scale, so sheets can be compared: -180 to 0 dBFS with 20 dB lines, 0 to 20 kHz with
    // 2 kHz lines.
    constexpr double lo = -180.0, hi = 0.0, topHz = 20000.0;
    Plot plot (area, { 0.0, topHz }, { lo, hi });
    const auto xTicks = ticksFrom (0.0, topHz, 2000.0);
    const auto yTicks = ticksFrom (lo, hi, 20.0);

    plot.background (g);
    plot.grid (g, xTicks, yTicks);
    plot.border (g);
    plot.trace (g, h.spectrumHz, h.spectrumDb, Colours::output, 1.2f);

    // The harmonics counted in the THD, at their level in dBFS.
    std::vector<juce::Point<float>> marks;
    g.setFont (font (12.0f));

    for (size_t i = 0; i < h.levels.harmonicDb.size(); ++i)
    {
        // Entry i of harmonicDb is harmonic number i + 2, so the first entry is the 2nd harmonic.
        const auto number = (int) i + 2;
        const auto hz = number * Measure::toneHz;
        // harmonicDb is added to the fundamental's level, so it is taken as relative to it.
        // Example: a fundamental at -6 dBFS with a harmonic at -80 plots at -86 dBFS.
        const auto levelDb = h.levels.fundamentalDb + h.levels.harmonicDb[i];

        // Harmonics above the plotted band, or at or below floorDb, are left unmarked.
        if (hz > topHz || h.levels.harmonicDb[i] <= Measure::floorDb)
            continue;

        // Levels below the plot are pinned to its bottom edge so the mark stays visible.
        const juce::Point<float> p (plot.px (hz), plot.py (std::max (lo, levelDb)));
        // Both the dot and its number label are recorded so the legend avoids covering either.
        marks.push_back (p);
        marks.push_back (p.translated (0.0f, -12.0f));
        g.setColour (Colours::harmonic);
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (p));
        g.setColour (Colours::text);
        g.drawText (juce::String (number), juce::Rectangle<float> (20.0f, 14.0f).withCentre (p.translated (0.0f, -12.0f)),
                    juce::Justification::centred);
    }

    plot.xAxis (g, xTicks, hzLabel, "frequency, Hz");
    plot.yAxis (g, yTicks, dbTick, "level, dBFS (sine peak)");
    plot.legend (g, { { "spectrum (loudest bin per 25 Hz)", Colours::output }, { "harmonics 2 to 10", Colours::harmonic } },
                 marks);
}

// One colour and stroke per "os" choice, widest first: curves that agree
// lie inside one another, and one that strays shows its own colour.
struct ChoiceStyle
{
    juce::Colour colour;
    float thickness;
};

ChoiceStyle styleOfChoice (int index)
{
    // The list has four entries; index is clamped into 0..3, so any choice after the fourth reuses
    // the last style, and a negative index uses the first.
    const ChoiceStyle styles[] = {
        { Colours::output.withAlpha (0.45f), 9.0f },
        { Colours::harmonic, 5.5f },
        { Colours::choice4x, 3.0f },
        { Colours::text, 1.2f },
    };

    return styles[juce::jlimit (0, 3, index)];
}

juce::String choiceLabel (const juce::StringArray& choices, int index, int sheetChoice)
{
    // Appends " (this sheet)" when index is the choice the sheet itself was measured with.
    return "\"os\" " + choices[index] + (index == sheetChoice ? " (this sheet)" : "");
}

void drawDetectorResponse (juce::Graphics& g, juce::Rectangle<float> cell, const Sheet& sheet)
{
    const auto& d = sheet.detectorResponse;
    // Computed by Measure from all the curves and quoted in the panel's title row.
    const auto spread = Measure::spreadDb (d);
    const auto area = panel (g, cell, "4  Detector per \"os\" choice",
                             "sine at " + dbTick (d.levelDb) + " dBFS, " + hzLabel (Measure::detectorLowHz) + " Hz to "
                                 + juce::String (Measure::detectorHighHz / 1000.0, 0) + " kHz in thirds of an octave, each settled; "
                                 "the compressor's reduction, mean over whole periods",
                             false, "choices within " + formatDb (spread, 2));

    // Starts at 0, so negative values never lower the scale; the peak is taken across every curve,
    // so all choices share one y range.
    double maxReduction = 0.0;

    for (const auto& curve : d.meanReductionDb)
        for (const auto v : curve)
            maxReduction = std::max (maxReduction, v);

    const auto step = stepFor (maxReduction * 1.1, 8, { 0.25, 0.5, 1.0, 2.0, 3.0, 5.0, 6.0, 10.0, 12.0, 20.0, 24.0 });
    const auto top = std::max (step * 4.0, std::ceil (maxReduction * 1.1 / step) * step);
    const std::vector<double> xTicks { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 };
    std::vector<double> minorTicks;

    // Minor ticks strictly inside the detector's range, taking multiples of 10, 100 and 1000 only.
    for (double decade = 10.0; decade <= 1000.0; decade *= 10.0)
        for (int m = 1; m <= 9; ++m)
            if (m * decade > Measure::detectorLowHz && m * decade < Measure::detectorHighHz)
                minorTicks.push_back (m * decade);

    Plot plot (area, { Measure::detectorLowHz, Measure::detectorHighHz, true }, { 0.0, top });
    const auto yTicks = ticksFrom (0.0, top, step);
    plot.background (g);
    plot.grid (g, minorTicks, {}, Colours::minorGrid);
    plot.grid (g, xTicks, yTicks);
    plot.border (g);

    std::vector<LegendEntry> legend;

    // Bounded by both the choice names and the curves present, so a mismatch in their counts never
    // reads past either.
    for (int i = 0; i < d.choices.size() && i < (int) d.meanReductionDb.size(); ++i)
    {
        const auto style = styleOfChoice (i);
        // styleOfChoice gives each later choice a thinner line, so where the curves agree the
        // later ones lie inside the earlier ones.
        plot.trace (g, d.frequencyHz, d.meanReductionDb[(size_t) i], style.colour, style.thickness);
        legend.push_back ({ choiceLabel (d.choices, i, sheet.aliasing.sheetChoice), style.colour });
    }

    if (maxReduction < 0.01)
    {
        g.setFont (font (13.0f));
        g.setColour (Colours::text);
        g.drawText ("no gain reduction at these settings", area.withTrimmedTop (area.getHeight() * 0.4f).withHeight (18.0f),
                    juce::Justification::centred);
    }

    plot.xAxis (g, xTicks, hzLabel, "tone frequency, Hz");
    plot.yAxis (g, yTicks, [] (double v) { return juce::String (v, std::fmod (v, 1.0) == 0.0 ? 0 : 2); }, "mean gain reduction, dB");
    // No alsoDrawn is passed, since every curve here went through this one Plot.
    plot.legend (g, legend);
}

void drawAliasing (juce::Graphics& g, juce::Rectangle<float> cell, const Sheet& sheet)
{
    const auto& a = sheet.aliasing;
    const auto kHz = [] (double hz) { return juce::String (hz / 1000.0, 3) + " kHz"; };
    const auto area = panel (g, cell, "6  Worst alias per \"os\" choice",
                             kHz (a.sheet.toneHz) + " sine at " + dbTick (Measure::aliasLevelDb) + " dBFS, bin-exact, at these settings; "
                                 "beside it a fixed drive (Type IV, Smash " + dbTick (Measure::aliasSmash) + ", Crust +"
                                 + dbTick (Measure::aliasCrustDb) + " dB, 44.1 kHz)",
                             false);

    // Pairs each alias run with the colour and legend label used for its bars.
    struct Run { const Measure::AliasRun* run; juce::Colour colour; juce::String label; };
    const Run runs[] = { { &a.sheet, Colours::output, "these settings" },
                         { &a.fixedDrive, Colours::identity, "fixed drive" } };

    // Starting at -20 keeps the axis at least 40 dB deep; each level is clamped at -200 first.
    // Example: a worst alias at -97 gives floor(-107 / 20) × 20 = -120.
    auto lowest = -20.0;

    for (const auto& r : runs)
        for (const auto& f : r.run->figures)
            lowest = std::min (lowest, std::max (-200.0, f.worst.levelDb));

    const auto lo = std::max (-200.0, std::floor ((lowest - 10.0) / 20.0) * 20.0);
    // At least one slot, so the x range never has zero width when there are no choices.
    const auto count = std::max (1, a.choices.size());
    Plot plot (area, { 0.0, (double) count }, { lo, 0.0 });
    // Example: a 40 dB range takes 10 dB lines. A 200 dB range would need 20 lines at 10 dB, so it
    // takes 20 dB lines.
    const auto yTicks = ticksFrom (lo, 0.0, stepFor (-lo, 10, { 10.0, 20.0, 40.0 }));

    plot.background (g);
    // Only horizontal lines are drawn, since the x axis holds one slot per choice rather than a
    // scale.
    plot.grid (g, {}, yTicks);

    for (int i = 0; i < a.choices.size(); ++i)
    {
        for (size_t r = 0; r < 2; ++r)
        {
            const auto& figures = runs[r].run->figures;

            if ((size_t) i >= figures.size())
                continue;

            const auto& f = figures[(size_t) i];
            // Within slot i, the two bars start at i + 0.1 and i + 0.52 and are 0.38 wide, which
            // leaves 0.1 of margin at each side and 0.04 between them.
            const auto left = i + 0.1 + 0.42 * (double) r;
            // A bar runs from its level down to the axis bottom, with its top clamped at lo so
            // that levels beyond the axis still draw.
            const auto bar = juce::Rectangle<float>::leftTopRightBottom (plot.px (left), plot.py (std::max (lo, f.worst.levelDb)),
                                                                         plot.px (left + 0.38), plot.py (lo));
            g.setColour (runs[r].colour.withAlpha (0.45f));
            g.fillRect (bar);
            g.setColour (runs[r].colour);
            g.drawRect (bar, 1.0f);

            g.setColour (Colours::text);
            g.setFont (font (12.0f));
            // Levels at or below floorDb print as a dash rather than a number.
            g.drawText (f.worst.levelDb > Measure::floorDb ? juce::String ((int) std::lround (f.worst.levelDb)) : juce::String ("-"),
                        juce::Rectangle<float> (bar.getCentreX() - 20.0f, bar.getY() - 16.0f, 40.0f, 15.0f),
                        juce::Justification::centred);
        }

        g.setColour (Colours::text);
        g.setFont (font (13.0f));
        g.drawText (a.choices[i] + (i == a.sheetChoice ? " (this sheet)" : ""),
                    juce::Rectangle<float> (plot.px (i + 0.5) - 45.0f, area.getBottom() + 4.0f, 90.0f, 16.0f),
                    juce::Justification::centredTop);
    }

    // The border goes on after the bars so the frame sits on top of their edges.
    plot.border (g);
    plot.yAxis (g, yTicks, dbTick, "loudest alias, dB re fundamental");

    // The legend in one row below, where it hides no bar.
    g.setFont (font (13.0f));
    // The row sits 24 px under the plot, clear of the choice names drawn at 4 to 20 px below it.
    auto row = area.withTop (area.getBottom() + 24.0f).withHeight (16.0f);

    for (const auto& r : runs)
    {
        g.setColour (r.colour.withAlpha (0.45f));
        const auto swatch = row.removeFromLeft (14.0f).withSizeKeepingCentre (12.0f, 12.0f);
        g.fillRect (swatch);
        g.setColour (r.colour);
        g.drawRect (swatch, 1.0f);
        row.removeFromLeft (6.0f);
        g.setColour (Colours::text);
        const auto width = font (13.0f).getStringWidthFloat (r.label) + 20.0f;
        g.drawText (r.label, row.removeFromLeft (width), juce::Justification::centredLeft);
    }
}

void drawFigures (juce::Graphics& g, juce::Rectangle<float> cell, const Sheet& sheet)
{
    g.setColour (Colours::grid);
    g.drawRect (cell, 1.0f);
    auto inner = cell.reduced (14.0f, 10.0f);

    g.setColour (Colours::text);
    g.setFont (font (17.0f));
    g.drawText ("Figures", inner.removeFromTop (24.0f), juce::Justification::centredLeft);
    inner.removeFromTop (6.0f);

    const auto& r = sheet.frequencyResponse;
    // Returns the first measured point within 1% of hz, so 20 Hz matches anything between 19.8 and
    // 20.2; gives NaN when no point is that close.
    const auto responseAt = [&r] (double hz)
    {
        for (size_t i = 0; i < r.frequencyHz.size(); ++i)
            if (std::abs (r.frequencyHz[i] - hz) < 0.01 * hz)
                return r.magnitudeDb[i];

        return std::nan ("");
    };

    // Needs an exact input step within 1e-6 dB, so the level asked for must be one of the static
    // curve's steps; otherwise returns NaN.
    const auto outputAt = [&sheet] (double inputDb)
    {
        const auto& c = sheet.staticCurve;

        for (size_t i = 0; i < c.inputDb.size(); ++i)
            if (std::abs (c.inputDb[i] - inputDb) < 1.0e-6)
                return c.outputDb[i];

        return std::nan ("");
    };

    const auto ms = [] (double v) { return std::isfinite (v) ? juce::String (v, 2) + " ms" : juce::String ("-"); };
    // Values at or below floorDb also print as a dash; dbOrDash adds the unit only when there is a
    // number.
    const auto plain = [] (double v) { return std::isfinite (v) && v > Measure::floorDb ? juce::String (v, 1) : juce::String ("-"); };
    const auto dbOrDash = [&plain] (double v) { return plain (v) == "-" ? plain (v) : plain (v) + " dB"; };
    // 11 to 13 of any hundred take "th"; otherwise the last digit decides, so 1 is "1st", 22 is
    // "22nd" and 113 is "113th".
    const auto ordinal = [] (int n)
    {
        const auto teen = n % 100 >= 11 && n % 100 <= 13;
        return juce::String (n) + (teen ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th");
    };

    const auto& a = sheet.aliasing;
    // A default AliasFigures stands in when sheetChoice indexes no run; a negative sheetChoice
    // becomes a huge size_t and falls to the same default.
    const auto own = (size_t) a.sheetChoice < a.sheet.figures.size() ? a.sheet.figures[(size_t) a.sheetChoice] : Measure::AliasFigures();
    auto worst = dbOrDash (own.worst.levelDb);

    // The frequency is appended only for a real level, and the harmonic's name only when harmonic
    // is above 0.
    if (own.worst.levelDb > Measure::floorDb)
        worst += " at " + hzLabel (own.worst.frequencyHz) + " Hz"
               + (own.worst.harmonic > 0 ? " (" + ordinal (own.worst.harmonic) + " harmonic)" : juce::String());

    juce::StringArray fixedDrive;

    for (const auto& f : a.fixedDrive.figures)
        fixedDrive.add (plain (f.energyDb));

    const auto& d = sheet.detectorResponse;
    // Reads the curve of the sheet's own choice. The tolerance is 2%, and the first point that
    // close wins; NaN is returned when there is no such point or no such curve.
    const auto detectorAt = [&d, &a] (double hz)
    {
        const auto curve = (size_t) a.sheetChoice;

        for (size_t i = 0; i < d.frequencyHz.size(); ++i)
            if (curve < d.meanReductionDb.size() && std::abs (d.frequencyHz[i] - hz) < 0.02 * hz)
                return d.meanReductionDb[curve][i];

        return std::nan ("");
    };

    // StringArray returns an empty string for an index out of range, so this still builds if
    // sheetChoice is invalid.
    const auto os = " (\"os\" " + a.choices[a.sheetChoice] + ")";

    // The rows in display order; each value is already formatted, with "-" wherever the
    // measurement is missing.
    const std::pair<juce::String, juce::String> rows[] = {
        { "THD, 1 kHz at -6 dBFS (2nd to 10th)", formatDb (sheet.harmonics.levels.thdDb) },
        { "gain reduction at -10 dBFS", formatDb (Measure::gainReductionAt (sheet.staticCurve, -10.0)) },
        { "output level for -10 dBFS in", std::isfinite (outputAt (-10.0)) ? juce::String (outputAt (-10.0), 1) + " dBFS" : "-" },
        { "attack / release (63 % of the step)", ms (sheet.timeResponse.attackMs) + " / " + ms (sheet.timeResponse.releaseMs) },
        { "gain at 20 Hz / 1 kHz / 20 kHz", plain (responseAt (20.0)) + " / " + plain (responseAt (1000.0)) + " / "
                                                 + formatDb (responseAt (20000.0)) },
        { "detector: reduction at 50 Hz / 1 kHz" + os, plain (detectorAt (50.0)) + " / " + formatDb (detectorAt (1000.0)) },
        { "detector: \"os\" choices agree within", formatDb (Measure::spreadDb (d), 2) },
        { "worst alias, these settings" + os, worst },
        { "all alias energy, these settings" + os, dbOrDash (own.energyDb) },
        { "alias energy, fixed drive, " + a.choices.joinIntoString (" / "), fixedDrive.joinIntoString (" / ") + " dB" },
        { "latency", juce::String (sheet.latencySamples) + " samples ("
                         + juce::String (1000.0 * sheet.latencySamples / sheet.sampleRate, 2) + " ms)" },
    };

    for (const auto& [label, value] : rows)
    {
        // Each row is 50 px: a 21 px label line, then the value, then a faint rule along its
        // bottom.
        auto row = inner.removeFromTop (50.0f);
        g.setFont (font (14.0f));
        g.setColour (Colours::quietText);
        g.drawText (label, row.removeFromTop (21.0f), juce::Justification::bottomLeft);
        g.setFont (font (17.0f));
        g.setColour (Colours::text);
        g.drawText (value, row.withTrimmedBottom (3.0f), juce::Justification::centredLeft);
        g.setColour (Colours::minorGrid);
        g.drawHorizontalLine ((int) row.getBottom(), row.getX(), row.getRight());
    }

    // The closing notes fill what is left of the column, fitted to at most 12 lines.
    inner.removeFromTop (14.0f);
    g.setFont (font (13.0f));
    g.setColour (Colours::quietText);
    g.drawFittedText ("Levels in dBFS are the peak of a sine with the same RMS: a full-scale sine reads 0 dBFS. "
                      "Gain reduction is the compressor's own reading, as the meter shows it. "
                      "Both channels carry the same signal; the left output is measured, latency compensated. "
                      "An alias is a bin on no harmonic below Nyquist; the bin-exact tone puts each on a bin of its own.",
                      inner.toNearestInt(), juce::Justification::topLeft, 12);
}
} // namespace

//==============================================================================
juce::String settingsLine (const std::vector<Measure::Setting>& settings)
{
    // A linear search returning the first setting whose id matches, or nullptr when none does.
    const auto find = [&settings] (const char* id) -> const Measure::Setting*
    {
        for (const auto& s : settings)
            if (s.id == id)
                return &s;

        return nullptr;
    };

    // Settings shown as name, text and unit, in this order; any that are absent are skipped.
    const std::pair<const char*, const char*> knobs[] = {
        { ParameterIds::crust, " dB" }, { ParameterIds::smash, "" },
        { ParameterIds::preLowCut, " Hz" }, { ParameterIds::preHighCut, " Hz" },
        { ParameterIds::postLowCut, " Hz" }, { ParameterIds::postHighCut, " Hz" },
        { ParameterIds::dryWet, " %" }, { ParameterIds::outputGain, " dB" },
    };

    juce::StringArray parts;

    // Power is mentioned only when present and off; when on or missing it adds nothing.
    if (const auto* power = find (ParameterIds::mainPower); power != nullptr && ! (bool) power->value)
        parts.add ("Main Power off");

    for (const auto& [id, unit] : knobs)
        if (const auto* s = find (id))
            parts.add (s->name + " " + s->text + unit);

    if (const auto* s = find (ParameterIds::attackPower))
        parts.add (s->name + " " + s->text);

    // When the phase setting is absent, nothing is added.
    if (const auto* s = find (ParameterIds::phasePower))
        parts.add ((bool) s->value ? "Phase inverted" : "Phase normal");

    // The character switches are one radio group in the editor; several on at once cascade.
    juce::StringArray types;

    // Each switch that is on contributes the part of its name after "Type ", so a name such as
    // "Type X" adds "X". A name without "Type " adds an empty string.
    for (const auto* id : { ParameterIds::typeB, ParameterIds::typeC, ParameterIds::typeD })
        if (const auto* s = find (id); s != nullptr && (bool) s->value)
            types.add (s->name.trim().fromFirstOccurrenceOf ("Type ", false, false));

    // With no switch on the line reads "Type I"; with two on, their names are joined by " + ".
    parts.add ("Type " + (types.isEmpty() ? juce::String ("I") : types.joinIntoString (" + ")));

    if (const auto* s = find (ParameterIds::oversampling))
        parts.add (s->name + " " + s->text);

    return parts.joinIntoString (", ");
}

juce::Image draw (const Sheet& sheet)
{
    // The image starts cleared and is then filled with the page colour.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (Colours::page);

    // Margins of 20 px at the sides and 14 px above and below; the header takes the top 64 px.
    auto bounds = juce::Rectangle<float> ((float) width, (float) height).reduced (20.0f, 14.0f);
    auto header = bounds.removeFromTop (64.0f);

    g.setColour (Colours::text);
    g.setFont (font (26.0f));
    g.drawText ("QuillonV2 measurement sheet" + (sheet.name.isNotEmpty() ? ": " + sheet.name : juce::String()),
                header.removeFromTop (32.0f), juce::Justification::centredLeft);
    g.setFont (font (15.0f));
    g.setColour (Colours::quietText);
    // Once the title row is removed, header starts 32 px lower, so shifting a 32 px slice up by 32
    // places the sample-rate text at the right of the title row.
    g.drawText (juce::String (sheet.sampleRate / 1000.0, 1) + " kHz, stereo, latency compensated",
                header.withHeight (32.0f).translated (0.0f, -32.0f), juce::Justification::centredRight);
    g.setColour (Colours::text);
    // The settings line fills the header's lower 32 px, wrapping to at most two lines.
    g.drawFittedText (settingsLine (sheet.settings), header.toNearestInt(), juce::Justification::centredLeft, 2);

    bounds.removeFromTop (10.0f);
    const auto gap = 16.0f;
    // The figures column is taken from the right first; the rest is split into three columns and
    // two rows with 16 px gaps.
    const auto figures = bounds.removeFromRight (figuresWidth);
    bounds.removeFromRight (gap);
    const auto cellWidth = (bounds.getWidth() - 2.0f * gap) / 3.0f;
    const auto cellHeight = (bounds.getHeight() - gap) / 2.0f;
    const auto cell = [&] (int column, int row)
    {
        return juce::Rectangle<float> (bounds.getX() + (float) column * (cellWidth + gap),
                                       bounds.getY() + (float) row * (cellHeight + gap), cellWidth, cellHeight);
    };

    // The top row holds panels 1 to 3 and the bottom row panels 4 to 6, matching the numbers in
    // their titles.
    drawStaticCurve (g, cell (0, 0), sheet);
    drawTimeResponse (g, cell (1, 0), sheet);
    drawFrequencyResponse (g, cell (2, 0), sheet);
    drawDetectorResponse (g, cell (0, 1), sheet);
    drawHarmonics (g, cell (1, 1), sheet);
    drawAliasing (g, cell (2, 1), sheet);
    drawFigures (g, figures, sheet);
    return image;
}
} // namespace MeasureSheet
