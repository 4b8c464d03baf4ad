/*
 * Paints the editor's background picture: a grained plate, the gain-reduction meter with its
 * backlit face and printed scale, four corner screws, each knob's dial of ticks and numbers,
 * recesses for switches and text boxes, the title and captions. background lays these down in a
 * fixed order, so later paint covers earlier: the plate is shaded first, then the meter, then the
 * rest through one Graphics context. Dial and meter geometry, tick angles and label text all come
 * from Scales and Dials, so the printed scales sit where those namespaces compute them.
 */
#include "Artwork.h"
#include "Scales.h"

using namespace Drawing;

namespace Artwork
{
    namespace
    {
        // Converts an integer layout rectangle into the float rectangle JUCE's drawing calls take,
        // field for field.
        juce::Rectangle<float> toFloat (Layout::Rect r)
        {
            return { (float) r.x, (float) r.y, (float) r.width, (float) r.height };
        }

        //==============================================================================
        // Dark anodised plate with a fine horizontal grain and slightly darker edges.
        void drawPlate (juce::Image& image)
        {
            const auto w = (float) image.getWidth(), h = (float) image.getHeight();

            shade (image, image.getBounds(), [w, h] (float x, float y)
            {
                // v runs from 0 at the top to 1 at the bottom, so the base level falls from 0.168
                // to 0.128; halfway down it is 0.148.
                const auto v = y / h;
                auto level = 0.168f - 0.040f * v;

                const auto row = (int) y;
                // The hash term depends only on the row, so every pixel of a row gets the same
                // offset and the grain reads as horizontal streaks; the noise term varies slowly
                // along x and is shifted per row by 7.31.
                const auto grain = (hash (row, 7, 3) - 0.5f) * 0.010f
                                 + (smoothNoise1D (x / 53.0f + (float) row * 7.31f, 9) - 0.5f) * 0.012f;
                level += grain;

                // dx and dy run from -1 to 1 across the plate, so the darkening is 0 at the
                // centre, 0.018 at the middle of the left or right edge, and 0.030 in a corner.
                const auto dx = (x / w - 0.5f) * 2.0f, dy = (v - 0.5f) * 2.0f;
                level -= 0.030f * (dx * dx * 0.6f + dy * dy * 0.4f);

                // Red is lifted 2% and blue lowered 3% for a slightly warm grey, fully opaque.
                return Rgba { level * 1.02f, level, level * 0.97f, 1.0f };
            });

            juce::Graphics g (image);

            // Machined edge: a lit top and left, a shaded bottom and right.
            g.setColour (juce::Colours::white.withAlpha (0.10f));
            g.fillRect (0.0f, 0.0f, w, 1.0f);
            g.fillRect (0.0f, 0.0f, 1.0f, h);
            // The shaded bottom and right edges are 2 pixels wide and drawn after the lit ones, so
            // they cover the lit lines where the two meet.
            g.setColour (juce::Colours::black.withAlpha (0.45f));
            g.fillRect (0.0f, h - 2.0f, w, 2.0f);
            g.fillRect (w - 2.0f, 0.0f, 2.0f, h);
        }

        void drawScrew (juce::Graphics& g, juce::Point<float> c, float slotAngle)
        {
            const auto r = 6.0f;
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            // A shadow disc 2 pixels wider than the 12-pixel head, dropped 0.8 pixels, then the
            // head lit from its upper left.
            g.fillEllipse (juce::Rectangle<float> (r * 2 + 2, r * 2 + 2).withCentre (c + juce::Point<float> (0.0f, 0.8f)));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8e9196), c.x - r, c.y - r,
                                                     juce::Colour (0xff2c2e31), c.x + r, c.y + r, false));
            g.fillEllipse (juce::Rectangle<float> (r * 2, r * 2).withCentre (c));

            // Cross slot, lit on its lower edges.
            for (auto a : { slotAngle, slotAngle + juce::MathConstants<float>::halfPi })
            {
                // Each slot crosses the head through its centre, 4.2 pixels out either way; the
                // loop draws two at right angles.
                const juce::Line<float> slot (polar (c, r * 0.7f, a), polar (c, r * 0.7f, a + juce::MathConstants<float>::pi));
                g.setColour (juce::Colours::white.withAlpha (0.25f));
                // The highlight is drawn half a pixel right and 0.7 down, then the dark slot over
                // it, so only a sliver of light shows along the lower edges.
                g.drawLine (slot.getStartX() + 0.5f, slot.getStartY() + 0.7f, slot.getEndX() + 0.5f, slot.getEndY() + 0.7f, 1.6f);
                g.setColour (juce::Colour (0xff131416));
                g.drawLine (slot, 1.6f);
            }
        }

        // A recess milled into the plate: dark floor, shaded top lip, lit bottom lip.
        void drawRecess (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour floor)
        {
            g.setColour (juce::Colours::white.withAlpha (0.09f));
            // The lit lip is the recess shape moved 1 pixel down; the black shape then covers all
            // of it but its bottom row.
            g.fillRoundedRectangle (r.translated (0.0f, 1.0f), corner);
            g.setColour (juce::Colours::black.withAlpha (0.75f));
            g.fillRoundedRectangle (r, corner);
            g.setGradientFill (juce::ColourGradient (floor.darker (0.4f), 0.0f, r.getY(), floor, 0.0f, r.getY() + juce::jmin (8.0f, r.getHeight() * 0.5f), false));
            // The floor is inset 1 pixel (half a pixel more at the top) so a black rim stays; its
            // corner shrinks by 1 to stay concentric and is kept from going negative.
            g.fillRoundedRectangle (r.reduced (1.0f).withTrimmedTop (0.5f), juce::jmax (0.0f, corner - 1.0f));
        }

        //==============================================================================
        void drawKnobDial (juce::Graphics& g, const Typesetter& type, const Dials::Knob& knob)
        {
            const auto radii = Scales::radiiOf (knob);
            const auto c = radii.centre;
            // Big knobs get heavier ticks; major ticks are 1.5 times the width in either style.
            const auto lineWidth = knob.style == Dials::KnobStyle::big ? 1.3f : 1.0f;

            // Arc joining the ticks.
            juce::Path arc;
            // The arc spans the knob's whole rotary range at the inner radius, where every tick
            // starts.
            arc.addCentredArc (c.x, c.y, radii.inner, radii.inner, 0.0f, (float) Dials::rotaryStartAngle, (float) Dials::rotaryEndAngle, true);
            g.setColour (Palette::inkFaint);
            g.strokePath (arc, juce::PathStrokeType (0.8f));

            for (const auto& mark : knob.marks)
            {
                // Each mark's value goes through the knob's own proportion mapping to an angle, so
                // ticks sit where the knob points at that value.
                const auto angle = (float) Dials::angleOfProportion (Dials::proportionOf (knob, mark.value));
                const auto major = mark.label != nullptr;
                const auto outer = major ? radii.majorOuter : radii.minorOuter;
                const juce::Line<float> tick (polar (c, radii.inner, angle), polar (c, outer, angle));

                g.setColour (juce::Colours::black.withAlpha (0.5f));
                // A half-transparent copy 0.8 pixels lower gives each tick a shadow before the
                // tick itself is drawn.
                g.drawLine (tick.getStartX(), tick.getStartY() + 0.8f, tick.getEndX(), tick.getEndY() + 0.8f, major ? lineWidth * 1.5f : lineWidth);
                g.setColour (major ? Palette::ink : Palette::inkDim);
                g.drawLine (tick, major ? lineWidth * 1.5f : lineWidth);
            }

            // The labels come from Scales with the same typesetter, so their outlines are the ones
            // Scales computes for this knob.
            for (const auto& label : Scales::labelsOf (knob, type))
                Scales::print (g, label, type);
        }

        //==============================================================================
        // Gain-reduction meter: bezel, backlit face and a scale printed from the
        // processor's needle polynomial, around the pivot of the needle strip.
        void drawMeter (juce::Image& image, const Typesetter& type)
        {
            const auto pivot = Scales::meterPivot();
            const auto bezel = Scales::meterBezel();
            const auto face = Scales::meterFace();

            {
                juce::Graphics g (image);
                g.setColour (juce::Colours::black.withAlpha (0.5f));
                // A soft drop shadow 2 pixels bigger than the bezel and 2 pixels lower.
                g.fillRoundedRectangle (bezel.expanded (2.0f).translated (0.0f, 2.0f), 9.0f);
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xff55585d), 0.0f, bezel.getY(),
                                                         juce::Colour (0xff111214), 0.0f, bezel.getBottom(), false));
                g.fillRoundedRectangle (bezel, 8.0f);
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0b0b0c), 0.0f, bezel.getY(),
                                                         juce::Colour (0xff3a3c40), 0.0f, bezel.getBottom(), false));
                // The inner rim, 3 pixels in, runs dark to light, the reverse of the outer ring,
                // so the bezel looks bevelled.
                g.fillRoundedRectangle (bezel.reduced (3.0f), 6.0f);
            }

            // Backlit paper: warm behind the scale, falling off towards the corners.
            const auto lamp = juce::Point<float> (pivot.x, face.getY() + face.getHeight() * 0.4f);
            // The face is shaded at 2 samples per axis over the pixels it touches; the closure's
            // alpha decides which of them it covers.
            shadeSupersampled (image, face.getSmallestIntegerContainer(), 2, [face, lamp] (float x, float y)
            {
                const auto dx = juce::jmax (0.0f, juce::jmax (face.getX() + 4.0f - x, x - face.getRight() + 4.0f));
                const auto dy = juce::jmax (0.0f, juce::jmax (face.getY() + 4.0f - y, y - face.getBottom() + 4.0f));
                // dx and dy measure how far a point lies outside a rectangle 4 pixels inside the
                // face; coverage is 0.5 on a straight edge of the face and 0 at its exact corners,
                // giving rounded, antialiased corners of about 4 pixels.
                const auto coverage = clamp01 (4.5f - std::hypot (dx, dy));
                const auto d = std::hypot ((x - lamp.x) / face.getWidth(), (y - lamp.y) / face.getHeight());
                // Light stays full out to a normalised distance of 0.3 from the lamp and eases
                // down to 65% at 1 and beyond.
                const auto light = 1.0f - 0.35f * smoothStep (0.3f, 1.0f, d);
                const auto paper = rgba (Palette::meterFace);
                return Rgba { paper.r * light, paper.g * light * 0.98f, paper.b * light * 0.92f, coverage };
            });

            juce::Graphics g (image);
            // Clipping to the face keeps the arc, ticks, labels and glass from spilling onto the
            // bezel.
            g.reduceClipRegion (face.toNearestInt());

            const auto scaleR = Dials::meterScaleRadius;
            const auto angleOf = [] (double reduction) { return (float) Dials::meterAngleOfReduction (reduction); };

            const auto zeroAngle = angleOf (0.0);
            // The scale runs from the needle's start angle to the angle of 0 dB reduction.
            const auto endAngle = (float) Dials::needleStartAngle;

            juce::Path arc;
            arc.addCentredArc (pivot.x, pivot.y, scaleR, scaleR, 0.0f, endAngle, zeroAngle, true);
            g.setColour (Palette::meterInk);
            g.strokePath (arc, juce::PathStrokeType (1.0f));

            // Heavy reduction is marked red, from 10 dB down.
            juce::Path redArc;
            // The red band sits 1.8 pixels outside the scale arc and covers the scale from its end
            // to the 10 dB angle.
            redArc.addCentredArc (pivot.x, pivot.y, scaleR + 1.8f, scaleR + 1.8f, 0.0f, endAngle, angleOf (10.0), true);
            g.setColour (Palette::meterRed);
            g.strokePath (redArc, juce::PathStrokeType (2.6f));

            for (const auto& mark : Dials::meterMarks())
            {
                const auto angle = angleOf (mark.reductionDb);
                const auto major = mark.label != nullptr;
                // Major ticks are longer and start 1 pixel inside the arc so they cross it.
                const auto outer = scaleR + (major ? Dials::meterMajorTickLength : Dials::meterMinorTickLength);
                g.setColour (Palette::meterInk);
                g.drawLine (juce::Line<float> (polar (pivot, scaleR - (major ? 1.0f : 0.0f), angle), polar (pivot, outer, angle)),
                            major ? 1.3f : 0.9f);
            }

            for (const auto& label : Scales::meterLabels (type))
                Scales::print (g, label, type);

            // Glass: a faint sheen over the upper half.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.18f), 0.0f, face.getY(),
                                                     juce::Colours::white.withAlpha (0.0f), 0.0f, face.getCentreY(), false));
            g.fillRect (face);

            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, face.getY(),
                                                     juce::Colours::black.withAlpha (0.0f), 0.0f, face.getY() + 5.0f, false));
            // A 5-pixel shadow along the top edge of the face, as if under the bezel's lip.
            g.fillRect (face);
        }

        //==============================================================================
        void drawTitle (juce::Graphics& g, const Typesetter& type)
        {
            const auto area = toFloat (Layout::productName.area);
            const auto capHeight = area.getHeight() * 0.62f;
            const auto tracking = 0.02f;
            const auto name = juce::String (Layout::productName.text);
            // The last two characters are split off and printed in amber, the rest in ink.
            const auto stem = name.dropLastCharacters (2);
            const auto suffix = name.getLastCharacters (2);

            const auto stemWidth = type.boundsAt (stem, {}, capHeight, tracking).getWidth();
            const auto suffixWidth = type.boundsAt (suffix, {}, capHeight, tracking).getWidth();
            const auto gap = capHeight * 0.12f;
            // Both parts are measured first so the whole title, with a gap of 12% of the cap
            // height between them, is centred on its area.
            const auto left = area.getCentreX() - (stemWidth + gap + suffixWidth) * 0.5f;
            const auto centreY = area.getY() + area.getHeight() * 0.5f;

            type.printAt (g, stem, { left + stemWidth * 0.5f, centreY }, capHeight, Palette::ink, tracking);
            type.printAt (g, suffix, { left + stemWidth + gap + suffixWidth * 0.5f, centreY }, capHeight, Palette::amber, tracking);
        }
    }

    juce::Image background (const Typesetter& type)
    {
        // The picture is made at the size and frame layout the layout's background entry gives.
        auto image = makePicture (Layout::backgroundPicture);
        drawPlate (image);
        drawMeter (image, type);

        juce::Graphics g (image);

        const auto w = (float) image.getWidth(), h = (float) image.getHeight();
        // One screw 15 pixels in from each corner, each slot turned differently.
        drawScrew (g, { 15.0f, 15.0f }, 0.3f);
        drawScrew (g, { w - 15.0f, 15.0f }, 1.1f);
        drawScrew (g, { 15.0f, h - 15.0f }, 0.8f);
        drawScrew (g, { w - 15.0f, h - 15.0f }, 0.1f);

        for (const auto& knob : Dials::knobs())
            drawKnobDial (g, type, knob);

        // Wells that the switches sit in.
        for (const auto& s : Layout::switches)
            drawRecess (g, toFloat (s.bounds).expanded (2.0f), 5.0f, juce::Colour (0xff121315));

        // Preset display, its button tray and the oversampling slot: the editor draws
        // their text on top, so they are dark and plain.
        drawRecess (g, toFloat (Layout::presetBox).reduced (0.0f, 2.0f), 5.0f, Palette::slot);
        // The preset button tray has no layout entry; its rectangle is fixed here.
        drawRecess (g, { 495.0f, 401.0f, 96.0f, 24.0f }, 4.0f, Palette::slot);
        drawRecess (g, toFloat (Layout::oversamplingBox), 5.0f, Palette::slot);

        drawTitle (g, type);

        for (const auto& caption : Layout::captions)
        {
            // The product name is skipped because drawTitle has already printed it.
            if (caption.text == Layout::productName.text)
                continue;

            const auto isKind = caption.text == Layout::productKind.text
                             || caption.text == Layout::preSection.text
                             || caption.text == Layout::postSection.text;
            // The kind and the section headings are widely spaced and dimmer; other captions are
            // tighter and in full ink.
            const auto tracking = isKind ? 0.28f : 0.04f;
            const auto colour = isKind ? Palette::inkDim : Palette::ink;
            const auto area = toFloat (caption.area);
            const juce::String text (caption.text);

            if (caption.text == Layout::preSection.text || caption.text == Layout::postSection.text)
            {
                // Section heading between two hairlines that fill its area.
                const auto capHeight = area.getHeight() * 0.78f;
                const auto width = type.boundsAt (text, {}, capHeight, tracking).getWidth();
                // The hairlines sit at 39% of the area's height (78% less half a 78% cap height),
                // stopping 7 pixels short of the text on each side.
                const auto y = area.getY() + area.getHeight() * 0.78f - capHeight * 0.5f;

                for (const auto& rule : { juce::Line<float> (area.getX(), y, area.getCentreX() - width * 0.5f - 7.0f, y),
                                          juce::Line<float> (area.getCentreX() + width * 0.5f + 7.0f, y, area.getRight(), y) })
                {
                    g.setColour (juce::Colours::black.withAlpha (0.5f));
                    g.drawLine (rule.getStartX(), rule.getStartY() + 1.0f, rule.getEndX(), rule.getEndY() + 1.0f, 1.0f);
                    g.setColour (Palette::inkFaint);
                    g.drawLine (rule, 1.0f);
                }
            }

            if (caption.lines == 2)
            {
                // Two-line captions are split at the first space, each half printed in half the
                // area's height.
                const auto lineHeight = area.getHeight() * 0.5f;
                type.print (g, text.upToFirstOccurrenceOf (" ", false, false), area.withHeight (lineHeight), colour, tracking);
                type.print (g, text.fromFirstOccurrenceOf (" ", false, false), area.withTrimmedTop (lineHeight), colour, tracking);
            }
            else
            {
                type.print (g, text, area, colour, tracking);
            }
        }

        return image;
    }
}
