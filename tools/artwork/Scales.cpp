#include "Scales.h"

using namespace Drawing;

namespace Scales
{
    DialRadii radiiOf (const Dials::Knob& knob)
    {
        const auto b = knob.bounds;
        const juce::Point<float> centre (b.getCentreX(), b.getCentreY());
        const auto s = (float) juce::jmin (b.width, b.height) * 0.5f;
        const auto geometry = Dials::geometryOf (knob.style);
        return { centre, s * geometry.tickInner, s * geometry.minorOuter, s * geometry.majorOuter };
    }

    juce::Point<float> meterPivot()
    {
        const auto meter = Layout::gainReductionMeter;
        return { (float) meter.x + Dials::meterPivotX, (float) meter.y + Dials::meterPivotY };
    }

    juce::Rectangle<float> meterBezel()
    {
        const auto meter = Layout::gainReductionMeter;
        return { meter.getCentreX() - Dials::meterBezelWidth * 0.5f, Dials::meterBezelTop,
                 Dials::meterBezelWidth, Dials::meterBezelHeight };
    }

    juce::Rectangle<float> meterFace()
    {
        return meterBezel().reduced (Dials::meterBezelRim);
    }

    std::vector<Label> labelsOf (const Dials::Knob& knob, const Typesetter& type)
    {
        const auto radii = radiiOf (knob);
        const auto capHeight = Dials::geometryOf (knob.style).numberCapHeight;
        std::vector<Label> labels;

        for (const auto& mark : knob.marks)
        {
            if (mark.label == nullptr)
                continue;

            // Number just beyond the tick, pushed out by its own extent along the ray.
            const auto angle = (float) Dials::angleOfProportion (Dials::proportionOf (knob, mark.value));
            const auto text = typographic (mark.label);
            const auto size = type.boundsAt (text, {}, capHeight);
            const auto extent = std::abs (std::sin (angle)) * size.getWidth() * 0.5f
                              + std::abs (std::cos (angle)) * capHeight * 0.5f;
            const auto centre = polar (radii.centre, radii.majorOuter + 2.5f + extent, angle);
            labels.push_back ({ text, centre, capHeight, 0.0f, Palette::inkDim, true, knob.name, knob.bounds });
        }

        return labels;
    }

    std::vector<Label> meterLabels (const Typesetter&)
    {
        const auto pivot = meterPivot();
        std::vector<Label> labels;

        for (const auto& mark : Dials::meterMarks())
        {
            if (mark.label == nullptr)
                continue;

            const auto angle = (float) Dials::meterAngleOfReduction (mark.reductionDb);
            labels.push_back ({ mark.label, polar (pivot, Dials::meterNumberRadius, angle),
                                Dials::meterNumberCapHeight, 0.0f, Palette::meterInk, false, "meter",
                                Layout::gainReductionMeter });
        }

        labels.push_back ({ "GR dB", { pivot.x, meterFace().getBottom() - 6.0f }, 4.8f, 0.15f,
                            Palette::meterInk.withAlpha (0.8f), false, "meter", Layout::gainReductionMeter });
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
        path.applyTransform (juce::AffineTransform::translation (label.centre.x, label.centre.y + label.capHeight * 0.5f));
        return path;
    }
}
