#include "Artwork.h"

using namespace Drawing;

namespace Artwork
{
    // Only the needle and its pivot: the dial face with its calibration is printed on
    // the background, which shows through everywhere else.
    juce::Image meterStrip()
    {
        const auto& strip = Layout::meterStrip;
        auto picture = makePicture (strip);
        const juce::Point<float> pivot (Dials::meterPivotX, Dials::meterPivotY);

        for (int i = 0; i < Layout::filmStripFrameCount; ++i)
        {
            juce::Image frame (juce::Image::ARGB, strip.frameWidth, strip.frameHeight, true);
            juce::Graphics g (frame);

            const auto angle = (float) Dials::needleAngleOfPosition ((double) i / (double) Dials::lastFrame);
            const auto rotation = juce::AffineTransform::rotation (angle).translated (pivot);

            // Tapered needle pointing up before rotation; a short tail balances it.
            juce::Path needle;
            needle.startNewSubPath (-0.45f, -Dials::needleLength);
            needle.lineTo (0.45f, -Dials::needleLength);
            needle.lineTo (1.0f, 5.0f);
            needle.lineTo (-1.0f, 5.0f);
            needle.closeSubPath();

            juce::Path tip;
            tip.addRectangle (-0.5f, -Dials::needleLength, 1.0f, 8.0f);

            // Shadow on the dial behind the glass.
            g.setColour (juce::Colours::black.withAlpha (0.22f));
            g.fillPath (needle, rotation.translated (1.2f, 1.8f));

            g.setColour (Palette::meterInk);
            g.fillPath (needle, rotation);
            g.setColour (Palette::meterRed);
            g.fillPath (tip, rotation);

            // Pivot cap, lit from the upper left.
            const auto capR = 4.2f;
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            g.fillEllipse (pivot.x - capR + 0.6f, pivot.y - capR + 1.2f, capR * 2, capR * 2);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5c60), pivot.x - capR, pivot.y - capR,
                                                     juce::Colour (0xff0c0c0d), pivot.x + capR, pivot.y + capR, false));
            g.fillEllipse (pivot.x - capR, pivot.y - capR, capR * 2, capR * 2);
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillEllipse (pivot.x - 2.0f, pivot.y - 2.2f, 1.6f, 1.4f);

            pasteFrame (picture, frame, i);
        }

        return picture;
    }
}
