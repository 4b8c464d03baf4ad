#include "Artwork.h"

using namespace Drawing;

namespace Artwork
{
    namespace
    {
        // Each icon is drawn this many times larger and averaged down: the knob's
        // shaders and the thin strokes stay clean even at 16 pixels.
        constexpr int oversampling = 4;

        // Box filter over premultiplied pixels, so edges keep no dark fringe.
        juce::Image averagedDown (const juce::Image& big, int factor)
        {
            const auto w = big.getWidth() / factor, h = big.getHeight() / factor;
            juce::Image small (juce::Image::ARGB, w, h, true);
            juce::Image::BitmapData src (big, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData dst (small, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < h; ++y)
            {
                for (int x = 0; x < w; ++x)
                {
                    int sum[4] = {};

                    for (int sy = 0; sy < factor; ++sy)
                    {
                        for (int sx = 0; sx < factor; ++sx)
                        {
                            const auto* p = src.getPixelPointer (x * factor + sx, y * factor + sy);

                            for (int c = 0; c < 4; ++c)
                                sum[c] += p[c];
                        }
                    }

                    auto* q = dst.getPixelPointer (x, y);
                    const auto count = factor * factor;

                    for (int c = 0; c < 4; ++c)
                        q[c] = (juce::uint8) ((sum[c] + count / 2) / count);
                }
            }

            return small;
        }
    }

    // A square of the front plate with the Smash knob on it and, around the knob, an
    // amber arc for the reduction it dials in: the editor's look in one glance.
    juce::Image appIcon (int size)
    {
        const auto big = size * oversampling;
        const auto s = (float) big;
        const auto pixel = (float) oversampling;
        juce::Image canvas (juce::Image::ARGB, big, big, true);

        {
            juce::Graphics g (canvas);

            // The plate, inset like other application icons and lifted by a soft shadow.
            const auto plate = juce::Rectangle<float> (s, s).reduced (s * 0.0625f);
            const auto corner = s * 0.16f;
            juce::Path outline;
            outline.addRoundedRectangle (plate, corner);

            juce::DropShadow (juce::Colours::black.withAlpha (0.5f), juce::roundToInt (s * 0.03f),
                              { 0, juce::roundToInt (s * 0.015f) }).drawForPath (g, outline);

            g.setGradientFill (juce::ColourGradient (Palette::plate.brighter (0.25f), 0.0f, plate.getY(),
                                                     Palette::plate.darker (0.35f), 0.0f, plate.getBottom(), false));
            g.fillPath (outline);

            // Machined edge: lit along the top, dark all round.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), 0.0f, plate.getY(),
                                                     juce::Colours::white.withAlpha (0.0f), 0.0f, plate.getCentreY(), false));
            g.strokePath (outline, juce::PathStrokeType (juce::jmax (pixel, s * 0.012f)),
                          juce::AffineTransform::translation (0.0f, juce::jmax (pixel, s * 0.006f) * 0.5f));
            g.setColour (juce::Colours::black.withAlpha (0.7f));
            g.strokePath (outline, juce::PathStrokeType (pixel));

            // The scale: a dark slot over the knob's whole travel, amber up to its pointer.
            const auto centre = plate.getCentre();
            const auto arcRadius = s * 0.335f;
            const auto arcWidth = juce::jmax (1.6f * pixel, s * 0.065f);
            const auto start = (float) Dials::rotaryStartAngle;
            const auto end = (float) Dials::rotaryEndAngle;
            const auto pointer = (float) Dials::angleOfProportion (0.72);
            const juce::PathStrokeType stroke (arcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

            juce::Path track;
            track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, start, end, true);
            g.setColour (Palette::slot);
            g.strokePath (track, stroke);

            juce::Path lit;
            lit.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, start, pointer, true);
            g.setGradientFill (juce::ColourGradient (Palette::amberDeep, polar (centre, arcRadius, start),
                                                     Palette::amber, polar (centre, arcRadius, pointer), false));
            g.strokePath (lit, stroke);

            g.drawImageAt (bigKnob (big, s * 0.255f, pointer), 0, 0);
        }

        return averagedDown (canvas, oversampling);
    }
}
