/*
 * Works out where every printed scale number goes, around each knob and on the gain-reduction
 * meter, as Label records in editor coordinates. all gathers the knob labels (labelsOf, one per
 * labelled mark) and then the meter labels, and print draws one label by going through outlineOf
 * and fillInk. Knob geometry scales with each knob's bounds through radiiOf, while meter positions
 * are fixed offsets from the meter's rectangle.
 */
#include "Scales.h"

#include <algorithm>

using namespace Drawing;

namespace Scales
{
    DialRadii radiiOf (const Dials::Knob& knob)
    {
        const auto b = knob.bounds;
        const juce::Point<float> centre (b.getCentreX(), b.getCentreY());
        // The geometry's fractions multiply half the smaller side: an 80 by 60 knob gives s = 30,
        // so a tickInner of 0.8 puts the tick starts 24 pixels from the centre.
        const auto s = (float) juce::jmin (b.width, b.height) * 0.5f;
        const auto geometry = Dials::geometryOf (knob.style);
        return { centre, s * geometry.tickInner, s * geometry.minorOuter, s * geometry.majorOuter };
    }

    juce::Point<float> meterPivot()
    {
        const auto meter = Layout::gainReductionMeter;
        // The pivot constants are measured from the meter's corner; adding the meter's position
        // gives a point on the background.
        return { (float) meter.x + Dials::meterPivotX, (float) meter.y + Dials::meterPivotY };
    }

    juce::Rectangle<float> meterBezel()
    {
        const auto meter = Layout::gainReductionMeter;
        // The bezel is centred horizontally on the meter, but its top comes straight from
        // Dials::meterBezelTop, not offset by the meter's y.
        return { meter.getCentreX() - Dials::meterBezelWidth * 0.5f, Dials::meterBezelTop,
                 Dials::meterBezelWidth, Dials::meterBezelHeight };
    }

    juce::Rectangle<float> meterFace()
    {
        return meterBezel().reduced (Dials::meterBezelRim);
    }

    namespace
    {
        // Strokes thickened a little: at the size the editor opens at, the font's own
        // stems would be thinner than a pixel and show grey rather than ink.
        constexpr float numberWeight = 0.45f;

        // Room between a tick's end and its number.
        constexpr float tickGap = 2.5f;
    }

    std::vector<Label> labelsOf (const Dials::Knob& knob, const Typesetter& type)
    {
        const auto radii = radiiOf (knob);
        const auto capHeight = Dials::geometryOf (knob.style).numberCapHeight;
        std::vector<Label> labels;

        for (const auto& mark : knob.marks)
        {
            // Marks without a label get a tick only.
            if (mark.label == nullptr)
                continue;

            // Number just beyond the tick: the ray through the tick meets the number's
            // box a small gap after the tick's end.
            const auto angle = (float) Dials::angleOfProportion (Dials::proportionOf (knob, mark.value));
            const auto text = typographic (mark.label);
            const auto halfWidth = (type.boundsAt (text, {}, capHeight).getWidth() + numberWeight) * 0.5f;
            const auto halfHeight = (capHeight + numberWeight) * 0.5f;
            const auto alongX = std::abs (std::sin (angle)), alongY = std::abs (std::cos (angle));
            // Distance from the box's centre to its edge along the ray, the nearer of the
            // vertical-side and horizontal-side crossings; with halfWidth 6, halfHeight 3 at 45
            // degrees that is min (8.5, 4.2) = 4.2, and near-zero components fall back to a huge
            // value instead of dividing by zero.
            const auto toEdge = juce::jmin (alongX > 1.0e-3f ? halfWidth / alongX : halfWidth * 1.0e3f,
                                            alongY > 1.0e-3f ? halfHeight / alongY : halfHeight * 1.0e3f);
            // Pushing the centre out by toEdge leaves the box's nearest edge exactly tickGap past
            // the end of the major tick.
            const auto centre = polar (radii.centre, radii.majorOuter + tickGap + toEdge, angle);
            labels.push_back ({ text, centre, capHeight, 0.0f, numberWeight, Palette::inkDim, true, knob.name, knob.bounds });
        }

        return labels;
    }

    std::vector<Label> meterLabels (const Typesetter& type)
    {
        const auto pivot = meterPivot();
        const auto capHeight = Dials::meterNumberCapHeight;
        std::vector<Label> labels;
        // Largest reduction among labelled marks; only that number gets the special placement
        // below.
        double heaviest = 0.0;

        for (const auto& mark : Dials::meterMarks())
            if (mark.label != nullptr)
                heaviest = std::max (heaviest, mark.reductionDb);

        for (const auto& mark : Dials::meterMarks())
        {
            if (mark.label == nullptr)
                continue;

            const auto angle = (float) Dials::meterAngleOfReduction (mark.reductionDb);
            auto centre = polar (pivot, Dials::meterNumberRadius, angle);

            // The ring has no room left at the heavy end, where the marks crowd: that
            // number sits level with the end of its tick, before it.
            if (mark.reductionDb == heaviest)
            {
                const auto tickEnd = polar (pivot, Dials::meterScaleRadius + Dials::meterMajorTickLength, angle);
                const auto width = type.boundsAt (mark.label, {}, capHeight).getWidth() + numberWeight;
                // The number's right edge ends tickGap short of the tick's outer end, at the same
                // height.
                centre = { tickEnd.x - tickGap - width * 0.5f, tickEnd.y };
            }

            labels.push_back ({ mark.label, centre, capHeight, 0.0f, numberWeight, Palette::meterInk, false, "meter",
                                Layout::gainReductionMeter });
        }

        // Low on the face, under the needle strip.
        const auto legendCentreY = meterFace().getBottom() - 5.0f - capHeight * 0.5f;
        labels.push_back ({ "GR dB", { pivot.x, legendCentreY }, capHeight, 0.08f, numberWeight,
                            Palette::meterInk, false, "meter", Layout::gainReductionMeter });
        return labels;
    }

    std::vector<Label> all (const Typesetter& type)
    {
        std::vector<Label> labels;

        for (const auto& knob : Dials::knobs())
            for (auto& label : labelsOf (knob, type))
                labels.push_back (std::move (label));

        for (auto& label : meterLabels (type))
            labels.push_back (std::move (label));

        return labels;
    }

    juce::Path outlineOf (const Label& label, const Typesetter& type)
    {
        auto path = type.line (label.text, label.capHeight, label.tracking);
        // The line is moved down by half the cap height from label.centre, so text set on a
        // baseline at zero has its capitals centred on that point.
        path.applyTransform (juce::AffineTransform::translation (label.centre.x, label.centre.y + label.capHeight * 0.5f));
        return path;
    }

    void fillInk (juce::Graphics& g, const juce::Path& outline, float weight)
    {
        // Stroking the filled outline as well widens each stem by the weight in total, half on
        // each side: 0.45 adds about 0.22 pixels per side.
        g.fillPath (outline);

        if (weight > 0.0f)
            g.strokePath (outline, juce::PathStrokeType (weight, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void print (juce::Graphics& g, const Label& label, const Typesetter& type)
    {
        const auto outline = outlineOf (label, type);

        if (label.withShadow)
        {
            // The shadow goes down first and one pixel lower, so the ink drawn over it leaves it
            // showing only beneath the strokes.
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            auto shadow = outline;
            shadow.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
            fillInk (g, shadow, label.weight);
        }

        g.setColour (label.colour);
        fillInk (g, outline, label.weight);
    }
}
