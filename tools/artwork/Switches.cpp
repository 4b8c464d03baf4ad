/*
 * Builds the two-frame pictures for the plug-in's switches and buttons: power, phase, attack
 * toggle, type selectors and preset buttons. Each public function hands twoState a lambda that
 * paints one state into a blank frame. twoState calls it once for off or released and once for on
 * or pressed, then pastes each frame into a single picture. The shared helpers draw the parts that
 * recur across controls: drawCap for the button body, drawLamp with glow for jewel lamps, and
 * drawLegend for stroked symbols from powerSymbol and phaseSymbol.
 */
#include "Artwork.h"

using namespace Drawing;

namespace Artwork
{
    namespace
    {
        using StateDrawer = std::function<void (juce::Graphics&, juce::Rectangle<float>, bool)>;

        // Upper frame: off / released; lower frame: on / pressed.
        juce::Image twoState (const Layout::Picture& picture, const StateDrawer& draw)
        {
            // The picture that pasteFrame fills frame by frame; its layout comes from the
            // Layout::Picture.
            auto image = makePicture (picture);

            for (int state = 0; state < 2; ++state)
            {
                // Each state gets a fresh transparent frame, so nothing from the off drawing shows
                // through in the on frame, and drawing starts at 0,0 whatever the frame's place in
                // the picture.
                juce::Image frame (juce::Image::ARGB, picture.frameWidth, picture.frameHeight, true);
                juce::Graphics g (frame);
                // state 1 passes true, so the lambda's flag means on or pressed, and that frame
                // lands in the lower slot.
                draw (g, frame.getBounds().toFloat(), state == 1);
                pasteFrame (image, frame, state);
            }

            return image;
        }

        // A square-edged cap, lit from above; pressed caps sit lower and darker.
        void drawCap (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool pressed)
        {
            // A dark rim one pixel beyond the body: the body below is reduced by 1, and its corner
            // grows by 1 here so the rim stays even around the curves.
            g.setColour (juce::Colours::black.withAlpha (0.7f));
            g.fillRoundedRectangle (r, corner + 1.0f);

            auto body = r.reduced (1.0f);
            // Top-to-bottom gradient across the body; the pressed pair is darker, which with the
            // caller's downward offset reads as a sunken cap.
            g.setGradientFill (juce::ColourGradient (pressed ? juce::Colour (0xff2a2c30) : juce::Colour (0xff4a4d52), 0.0f, body.getY(),
                                                     pressed ? juce::Colour (0xff161719) : juce::Colour (0xff1f2124), 0.0f, body.getBottom(), false));
            g.fillRoundedRectangle (body, corner);

            // Top face.
            auto face = body.reduced (juce::jmax (1.5f, body.getWidth() * 0.06f)).withTrimmedBottom (pressed ? 0.0f : 1.0f);
            // The face is inset by 1.5 px or 6% of the body width, whichever is larger (a 40 px
            // body gives 2.4 px). When released, 1 px is also trimmed off its bottom, so a sliver
            // of the body shows below it as the cap's front edge.
            g.setGradientFill (juce::ColourGradient (pressed ? juce::Colour (0xff232529) : juce::Colour (0xff383b40), 0.0f, face.getY(),
                                                     pressed ? juce::Colour (0xff1b1c1f) : juce::Colour (0xff27292d), 0.0f, face.getBottom(), false));
            // Corner shrinks by 1 with the inset but never below 1, so a small cap still gets a
            // rounded face.
            g.fillRoundedRectangle (face, juce::jmax (1.0f, corner - 1.0f));

            g.setColour (juce::Colours::white.withAlpha (pressed ? 0.06f : 0.16f));
            // Highlight along the body's top row, stopping one corner radius short of each end so
            // it doesn't cross the rounded corners; the row is cast to int because
            // drawHorizontalLine takes a pixel row.
            g.drawHorizontalLine ((int) body.getY(), body.getX() + corner, body.getRight() - corner);
        }

        void glow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float strength)
        {
            // Radial gradient (true): full strength at the centre fading to transparent at radius,
            // so the filled ellipse blends into the background with no hard edge.
            g.setGradientFill (juce::ColourGradient (colour.withAlpha (strength), centre,
                                                     colour.withAlpha (0.0f), centre + juce::Point<float> (radius, 0.0f), true));
            g.fillEllipse (juce::Rectangle<float> (radius * 2, radius * 2).withCentre (centre));
        }

        // Round jewel lamp: dark glass when off, glowing when on.
        void drawLamp (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour lit, juce::Colour unlit, bool on)
        {
            g.setColour (juce::Colours::black.withAlpha (0.8f));
            // Black ring one pixel wider than the lamp on every side, seating it in the panel.
            g.fillEllipse (juce::Rectangle<float> (radius * 2 + 2, radius * 2 + 2).withCentre (centre));

            if (on)
            {
                // Radial fill whose bright point is offset up and left by 0.3 of the radius, so
                // the glass looks lit from above; the off state uses a dimmer, darker pair.
                g.setGradientFill (juce::ColourGradient (lit.brighter (0.8f), centre.x - radius * 0.3f, centre.y - radius * 0.3f,
                                                         lit.darker (0.3f), centre.x + radius, centre.y + radius, true));
            }
            else
            {
                g.setGradientFill (juce::ColourGradient (unlit.brighter (0.3f), centre.x - radius * 0.3f, centre.y - radius * 0.3f,
                                                         unlit.darker (0.6f), centre.x + radius, centre.y + radius, true));
            }

            g.fillEllipse (juce::Rectangle<float> (radius * 2, radius * 2).withCentre (centre));

            g.setColour (juce::Colours::white.withAlpha (on ? 0.7f : 0.25f));
            // A small specular spot up and to the left of the centre, brighter when lit.
            g.fillEllipse (juce::Rectangle<float> (radius * 0.7f, radius * 0.5f).withCentre (centre + juce::Point<float> (-radius * 0.3f, -radius * 0.4f)));

            if (on)
                glow (g, centre, radius * 2.6f, lit, 0.35f);
        }

        juce::Path powerSymbol (juce::Point<float> centre, float radius)
        {
            juce::Path p;
            // JUCE measures arc angles clockwise from twelve o'clock, so running from 0.65 to 2π −
            // 0.65 leaves a 1.3-radian gap at the top for the stem.
            p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, 0.65f, juce::MathConstants<float>::twoPi - 0.65f, true);
            // Stem from 1.25 radii above the centre down to 0.15 radii above it, crossing the
            // arc's gap.
            p.startNewSubPath (centre.x, centre.y - radius * 1.25f);
            p.lineTo (centre.x, centre.y - radius * 0.15f);
            return p;
        }

        juce::Path phaseSymbol (juce::Point<float> centre, float radius)
        {
            juce::Path p;
            // A circle crossed by a slash from lower left to upper right that overshoots the
            // circle by 5% of the radius sideways and 30% vertically.
            p.addEllipse (juce::Rectangle<float> (radius * 2, radius * 2).withCentre (centre));
            p.startNewSubPath (centre.x - radius * 1.05f, centre.y + radius * 1.3f);
            p.lineTo (centre.x + radius * 1.05f, centre.y - radius * 1.3f);
            return p;
        }

        // A symbol printed on a cap: dim when off, lit with a halo when on.
        void drawLegend (juce::Graphics& g, const juce::Path& symbol, float thickness, juce::Colour lit, bool on)
        {
            // One stroke definition is used for the halo outline, the engraved shadow and the ink,
            // so all three match.
            const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

            if (on)
            {
                // The halo is a drop shadow of the stroked outline rather than of the centre line,
                // with a blur of three thicknesses (2.6 gives roundToInt(7.8) = 8). It is drawn
                // first, so the ink lies on top of it.
                juce::DropShadow (lit.withAlpha (0.9f), juce::roundToInt (thickness * 3.0f), {}).drawForPath (g, [&]
                {
                    juce::Path outline;
                    stroke.createStrokedPath (outline, symbol);
                    return outline;
                }());

                g.setColour (lit.brighter (0.5f));
            }
            else
            {
                g.setColour (juce::Colours::black.withAlpha (0.6f));
                // When off, a dark copy 0.8 px lower gives the legend an engraved look before the
                // pale ink is stroked over it.
                g.strokePath (symbol, stroke, juce::AffineTransform::translation (0.0f, 0.8f));
                g.setColour (juce::Colour (0xff8d8a84));
            }

            // The ink stroke for either state, in the colour chosen above.
            g.strokePath (symbol, stroke);
        }
    }

    //==============================================================================
    juce::Image powerSwitch()
    {
        return twoState (Layout::powerPicture, [] (juce::Graphics& g, juce::Rectangle<float> r, bool on)
        {
            // Power cap with a 2 px margin. When on, the cap drops 0.6 px, but the legend is
            // placed from the unshifted cap, 1 px below its centre.
            auto cap = r.reduced (2.0f, 2.0f);
            drawCap (g, on ? cap.translated (0.0f, 0.6f) : cap, 4.0f, on);
            drawLegend (g, powerSymbol (cap.getCentre() + juce::Point<float> (0.0f, 1.0f), 8.5f), 2.6f, Palette::red, on);
        });
    }

    juce::Image phaseSwitch()
    {
        // Same scheme as the power switch at a smaller scale: a 1 px margin, a 0.5 px drop when
        // on, and the legend at the unshifted cap's centre.
        return twoState (Layout::phasePicture, [] (juce::Graphics& g, juce::Rectangle<float> r, bool on)
        {
            auto cap = r.reduced (1.0f, 1.0f);
            drawCap (g, on ? cap.translated (0.0f, 0.5f) : cap, 2.5f, on);
            drawLegend (g, phaseSymbol (cap.getCentre(), 4.6f), 1.5f, Palette::amber, on);
        });
    }

    juce::Image attackSwitch()
    {
        // Bat-handle toggle beside a lamp: lever down = off, up = on.
        return twoState (Layout::attackPicture, [] (juce::Graphics& g, juce::Rectangle<float> r, bool on)
        {
            // Base plate behind the lamp and toggle: a dark outer fill, then an inset gradient 1
            // px smaller.
            auto plate = r.reduced (1.0f);
            g.setColour (juce::Colours::black.withAlpha (0.65f));
            g.fillRoundedRectangle (plate, 3.0f);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff34373b), 0.0f, plate.getY(),
                                                     juce::Colour (0xff1a1b1e), 0.0f, plate.getBottom(), false));
            g.fillRoundedRectangle (plate.reduced (1.0f), 2.5f);

            // The lamp sits 11 px in from the plate's left edge; its lit state follows the toggle.
            drawLamp (g, { plate.getX() + 11.0f, plate.getCentreY() }, 4.2f, Palette::amber, Palette::amberDark, on);

            // Toggle: a chrome bat handle on a threaded bushing, seen from the front.
            const juce::Point<float> bush (plate.getRight() - 14.0f, plate.getCentreY());
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            // Bushing shadow: 1 px larger than the nut and 1 px lower.
            g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (bush + juce::Point<float> (0.0f, 1.0f)));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd5d8dc), bush.x - 5, bush.y - 5,
                                                     juce::Colour (0xff45484d), bush.x + 5, bush.y + 5, false));
            g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (bush));
            g.setColour (juce::Colour (0xff0e0f10));
            g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (bush));

            // The lever tip sits 3.6 px inside the plate's top edge when on and inside its bottom
            // edge when off. The lever's base stays at the bushing.
            const auto tipY = on ? plate.getY() + 3.6f : plate.getBottom() - 3.6f;
            const juce::Point<float> tip (bush.x, tipY);

            juce::Path lever;
            // A tapered bat shape, 3 px wide at the bushing and 4.4 px at the tip, closed with a
            // 6.4 px ball at the end.
            lever.startNewSubPath (bush.x - 1.5f, bush.y);
            lever.lineTo (bush.x + 1.5f, bush.y);
            lever.lineTo (tip.x + 2.2f, tip.y);
            lever.lineTo (tip.x - 2.2f, tip.y);
            lever.closeSubPath();
            lever.addEllipse (juce::Rectangle<float> (6.4f, 6.4f).withCentre (tip));

            g.setColour (juce::Colours::black.withAlpha (0.5f));
            // The lever's shadow is a copy offset 1.3 px right and down, drawn before the chrome
            // fill.
            g.fillPath (lever, juce::AffineTransform::translation (1.3f, 1.3f));
            // Horizontal gradient across the lever's width, from light to dark, so it shades like
            // a round rod whichever way it points.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff4f5f7), bush.x - 3.2f, 0.0f,
                                                     juce::Colour (0xff5f6268), bush.x + 3.2f, 0.0f, false));
            g.fillPath (lever);
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.fillEllipse (juce::Rectangle<float> (2.2f, 1.8f).withCentre (tip + juce::Point<float> (-1.0f, -1.1f)));
        });
    }

    juce::Image typeSwitch (const Layout::Picture& picture, int typeNumber, const Typesetter& typesetter)
    {
        static const char* numerals[] = { "I", "II", "III", "IV" };
        // typeNumber is clamped to 1–4 before indexing: 3 gives index 2, "III"; 0 or below gives
        // "I", 5 or above gives "IV".
        const juce::String numeral (numerals[juce::jlimit (0, 3, typeNumber - 1)]);

        // Illuminated legend button: the numeral window glows when the type is chosen.
        return twoState (picture, [numeral, &typesetter] (juce::Graphics& g, juce::Rectangle<float> r, bool on)
        {
            // numeral is captured by value and typesetter by reference; twoState runs the lambda
            // before returning, so the reference is still valid while it is used.
            auto cap = r.reduced (2.0f);
            drawCap (g, on ? cap.translated (0.0f, 0.8f) : cap, 5.0f, on);

            // The numeral window is inset 20% on each side, so it is 60% of the cap, and it drops
            // 0.8 px with the cap when on.
            auto window = cap.reduced (cap.getWidth() * 0.2f, cap.getHeight() * 0.2f).translated (0.0f, on ? 0.8f : 0.0f);
            g.setColour (juce::Colours::black.withAlpha (0.85f));
            // Black surround 1 px beyond the window, framing the glass.
            g.fillRoundedRectangle (window.expanded (1.0f), 4.0f);

            if (on)
            {
                // When on, a radial glow bright at the window's centre and deeper at its corner;
                // when off, a dim vertical gradient.
                g.setGradientFill (juce::ColourGradient (Palette::amber.brighter (0.3f), window.getCentreX(), window.getCentreY(),
                                                         Palette::amberDeep, window.getX(), window.getY(), true));
            }
            else
            {
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a2c17), window.getCentreX(), window.getY(),
                                                         juce::Colour (0xff19130b), window.getCentreX(), window.getBottom(), false));
            }

            g.fillRoundedRectangle (window, 3.0f);

            const auto legendColour = on ? juce::Colour (0xff2a1603) : juce::Colour (0xff6b5a40);
            // The numeral is centred in the window with a size of 0.42 of the window's height. It
            // is dark on the lit glass and pale on the unlit glass.
            typesetter.printAt (g, numeral, window.getCentre(), window.getHeight() * 0.42f, legendColour, 0.05f, false);

            // Glass sheen.
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (on ? 0.35f : 0.12f), 0.0f, window.getY(),
                                                     juce::Colours::white.withAlpha (0.0f), 0.0f, window.getCentreY(), false));
            // The sheen covers only the window's top half, fading from white to transparent at its
            // centre line.
            g.fillRoundedRectangle (window.withHeight (window.getHeight() * 0.5f), 3.0f);
        });
    }

    juce::Image presetButton (PresetIcon icon)
    {
        // Picks the picture for the icon; the reference returned points at a Layout object, not at
        // a temporary.
        const auto& picture = [icon]() -> const Layout::Picture&
        {
            switch (icon)
            {
                case PresetIcon::previous:  return Layout::previousPresetPicture;
                case PresetIcon::next:      return Layout::nextPresetPicture;
                case PresetIcon::save:      return Layout::savePresetPicture;
                case PresetIcon::remove:    return Layout::deletePresetPicture;
            }

            // Returned for any icon value the switch does not name.
            return Layout::nextPresetPicture;
        }();

        // The cap is drawn in place; pressing only darkens it (drawCap) and shifts the symbol 0.5
        // px down.
        return twoState (picture, [icon] (juce::Graphics& g, juce::Rectangle<float> r, bool pressed)
        {
            drawCap (g, r, 2.5f, pressed);

            const auto c = r.getCentre() + juce::Point<float> (0.0f, pressed ? 0.5f : 0.0f);
            const auto colour = pressed ? Palette::amber : juce::Colour (0xffd8d3c8);
            juce::Path symbol;
            auto filled = true;

            switch (icon)
            {
                case PresetIcon::previous:
                    // Previous and next are mirrored filled triangles, 6 px wide and 7.6 px tall,
                    // pointing left and right.
                    symbol.addTriangle (c.x - 3.5f, c.y, c.x + 2.5f, c.y - 3.8f, c.x + 2.5f, c.y + 3.8f);
                    break;

                case PresetIcon::next:
                    symbol.addTriangle (c.x + 3.5f, c.y, c.x - 2.5f, c.y - 3.8f, c.x - 2.5f, c.y + 3.8f);
                    break;

                case PresetIcon::save:
                    // Arrow down into a tray.
                    symbol.startNewSubPath (c.x, c.y - 4.6f);
                    symbol.lineTo (c.x, c.y + 1.2f);
                    symbol.startNewSubPath (c.x - 2.6f, c.y - 1.4f);
                    symbol.lineTo (c.x, c.y + 1.2f);
                    symbol.lineTo (c.x + 2.6f, c.y - 1.4f);
                    symbol.startNewSubPath (c.x - 4.2f, c.y + 0.8f);
                    symbol.lineTo (c.x - 4.2f, c.y + 4.0f);
                    symbol.lineTo (c.x + 4.2f, c.y + 4.0f);
                    symbol.lineTo (c.x + 4.2f, c.y + 0.8f);
                    // Save and remove are open line drawings, so they are stroked rather than
                    // filled.
                    filled = false;
                    break;

                case PresetIcon::remove:
                    symbol.startNewSubPath (c.x - 3.2f, c.y - 3.2f);
                    symbol.lineTo (c.x + 3.2f, c.y + 3.2f);
                    symbol.startNewSubPath (c.x + 3.2f, c.y - 3.2f);
                    symbol.lineTo (c.x - 3.2f, c.y + 3.2f);
                    filled = false;
                    break;
            }

            // One 1.6 px rounded stroke serves both the shadow and the ink of the open symbols.
            const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            g.setColour (juce::Colours::black.withAlpha (0.6f));

            // A dark copy 0.8 px lower is drawn first, filled or stroked to match the symbol, then
            // the ink goes on top.
            if (filled)
                g.fillPath (symbol, juce::AffineTransform::translation (0.0f, 0.8f));
            else
                g.strokePath (symbol, stroke, juce::AffineTransform::translation (0.0f, 0.8f));

            g.setColour (colour);

            if (filled)
                g.fillPath (symbol);
            else
                g.strokePath (symbol, stroke);
        });
    }
}
