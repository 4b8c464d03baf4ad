/*
 * Renders knob pictures: film strips with one frame per knob position, and a single turned knob
 * for the icon. Each knob drawer has staticLayers, drawn once into a frame-sized image with the
 * shadows, skirt, body and lit surfaces, and turningLayers, drawn over a copy of that image at one
 * angle with the ridges, pointer lines or chicken head. renderStrip pairs the two for every frame
 * using Dials::angleOfFrame, and knobStrip chooses the drawer and its sizes from the knob's style
 * and DialGeometry. All shading uses the fixed lightAngle, so highlights stay put while pointers
 * turn.
 */
#include "Artwork.h"

using namespace Drawing;

namespace Artwork
{
    namespace
    {
        struct Polar
        {
            float r, angle;   // angle clockwise from 12 o'clock
        };

        Polar toPolar (juce::Point<float> centre, float x, float y)
        {
            const auto dx = x - centre.x, dy = y - centre.y;
            // atan2 (dx, −dy) measures clockwise from straight up, matching polar: a point
            // directly above the centre gives 0, one to its right gives π/2; results lie in −π..π.
            return { std::hypot (dx, dy), std::atan2 (dx, -dy) };
        }

        // How squarely a surface facing 'angle' (outwards, in the picture plane) meets the light.
        float facing (float angle)
        {
            // Gives 1 for a surface facing the light, −1 facing away and 0 side-on; with the light
            // at −π/4, the upper-left edge scores 1.
            return std::cos (angle - lightAngle);
        }

        //==============================================================================
        // Black anodised knob with a turned-aluminium cap; 'knurled' adds the grip ring
        // of the big knobs. Everything that turns is drawn per frame, the lighting never.
        struct RoundKnob
        {
            juce::Point<float> centre;
            float radius;
            bool knurled;

            // The cap is a little smaller on knurled knobs, leaving a band up to the grip radius
            // (0.8 R) for the ridges.
            float capRadius() const     { return radius * (knurled ? 0.60f : 0.64f); }
            float gripRadius() const    { return radius * 0.80f; }

            juce::Image staticLayers (int width, int height) const
            {
                juce::Image image (juce::Image::ARGB, width, height, true);
                const auto c = centre;
                const auto R = radius;

                // A broad soft shadow dropped by a tenth of the radius, then a tight dark one for
                // the contact line.
                discShadow (image, c, R, R * 0.22f, { 0.0f, R * 0.10f }, 0.55f);
                discShadow (image, c, R, 2.5f, { 0.0f, 1.5f }, 0.6f);

                const auto capR = capRadius();
                const auto gripR = gripRadius();
                // Two pixels of padding keep the antialiased outer edge, which can reach R + 1,
                // inside the shaded area.
                const auto area = juce::Rectangle<float> (c.x - R - 2, c.y - R - 2, R * 2 + 4, R * 2 + 4).getSmallestIntegerContainer();

                shadeSupersampled (image, area, 3, [=] (float x, float y)
                {
                    const auto p = toPolar (c, x, y);
                    const auto f = facing (p.angle);

                    if (p.r > R + 1.0f)
                        return Rgba {};

                    // Skirt: a cone sloping outwards, satin black.
                    auto skirt = grey (0.085f + 0.10f * juce::jmax (0.0f, f) - 0.04f * juce::jmax (0.0f, -f));
                    const auto rim = smoothStep (R - 2.2f, R - 0.6f, p.r);
                    skirt = mix (skirt, grey (0.20f + 0.22f * juce::jmax (0.0f, f)), rim * 0.8f);
                    // Only the skirt carries the disc coverage, giving the knob its one-pixel
                    // antialiased outline; the inner layers lie wholly inside and return full
                    // alpha.
                    skirt.a = discCoverage (p.r, R);

                    // Bands by radius, outside in: skirt beyond gripR, body wall between capR and
                    // gripR, aluminium cap inside capR.
                    if (p.r > gripR)
                    {
                        // Crease where the skirt meets the body.
                        const auto crease = 1.0f - smoothStep (gripR, gripR + 1.6f, p.r);
                        // The crease colour takes the skirt's alpha, so the mix leaves the edge
                        // coverage unchanged.
                        return mix (skirt, grey (0.02f, skirt.a), crease * 0.85f);
                    }

                    if (p.r > capR)
                    {
                        // Body wall between skirt and cap (the grip ring is drawn per frame).
                        return grey (0.06f + 0.05f * juce::jmax (0.0f, f));
                    }

                    // Turned aluminium: concentric grain and the bow-tie reflection
                    // that such metal throws back along the light's axis.
                    const auto along = std::abs (std::cos (p.angle - lightAngle));
                    // The power keeps the highlight narrow: along 0.9 gives about 0.59, along 0.7
                    // only about 0.17.
                    const auto bowTie = std::pow (along, 5.0f);
                    const auto across = std::pow (std::abs (std::sin (p.angle - lightAngle)), 9.0f);
                    // The noise depends on radius alone, so the grain forms concentric rings; the
                    // fixed seed makes every frame and every build identical.
                    const auto grain = smoothNoise1D (p.r * 2.2f, 11) - 0.5f;
                    // Runs from +1 at the cap's top edge to −1 at its bottom, brightening the
                    // upper half a little.
                    const auto dome = -(y - c.y) / capR;

                    auto level = 0.50f + 0.34f * bowTie - 0.12f * across + 0.05f * dome + 0.07f * grain;
                    auto metal = Rgba { level * 0.97f, level * 0.98f, level * 1.02f, 1.0f };

                    // Chamfer on the cap's edge: bright towards the light, dark away from it.
                    const auto chamfer = smoothStep (capR - 2.2f, capR - 0.8f, p.r);
                    metal = mix (metal, grey (0.46f + 0.42f * f), chamfer);

                    // Dark seam between cap and body.
                    const auto seam = smoothStep (capR - 0.6f, capR + 0.4f, p.r);
                    // This branch is reached only for p.r ≤ capR, so only the inner part of the
                    // seam's ramp is drawn here.
                    return mix (metal, grey (0.03f), seam);
                });

                return image;
            }

            // Draws onto a frame that already holds staticLayers; the ridges, index line and
            // groove are composited over it.
            void turningLayers (juce::Image& frame, float angle) const
            {
                const auto c = centre;
                const auto R = radius;

                if (knurled)
                {
                    // Grip ridges turn with the knob; their shading follows the fixed light.
                    const auto innerR = capRadius() + 0.6f;
                    // The ridge band keeps a small gap to the cap seam and to the crease at the
                    // grip radius.
                    const auto outerR = gripRadius() - 0.8f;
                    const auto ridges = 44.0f;
                    const auto area = juce::Rectangle<float> (c.x - outerR - 1, c.y - outerR - 1,
                                                              outerR * 2 + 2, outerR * 2 + 2).getSmallestIntegerContainer();

                    shadeSupersampled (frame, area, 2, [=] (float x, float y)
                    {
                        const auto p = toPolar (c, x, y);

                        if (p.r < innerR - 1.0f || p.r > outerR + 1.0f)
                            return Rgba {};

                        // Subtracting the knob angle makes the 44 ridges turn with it; since they
                        // repeat every 2π/44 radians, angles that far apart draw identical ridges.
                        const auto phase = ridges * (p.angle - angle);
                        const auto slope = std::sin (phase);       // which flank of the ridge
                        const auto crest = 0.5f + 0.5f * std::cos (phase);
                        // Its sign says which way the tangent faces the light, so the product with
                        // slope lights one flank of each ridge and leaves the other dark.
                        const auto tangentLight = std::sin (lightAngle - p.angle);
                        const auto f = facing (p.angle);

                        auto level = 0.055f + 0.05f * crest * (0.6f + 0.4f * f)
                                   + 0.07f * juce::jmax (0.0f, slope * tangentLight)
                                   + 0.03f * juce::jmax (0.0f, f);

                        // The product antialiases both the inner and outer edges of the band.
                        const auto coverage = clamp01 (p.r - innerR + 0.5f) * clamp01 (outerR - p.r + 0.5f);
                        return grey (level, coverage);
                    });
                }

                juce::Graphics g (frame);

                // Index line across the skirt.
                const auto skirtLine = juce::Line<float> (polar (c, gripRadius() + 1.5f, angle), polar (c, R - 1.2f, angle));
                // A wider half-transparent black stroke under the narrower ink stroke gives the
                // line a dark outline.
                g.setColour (juce::Colours::black.withAlpha (0.5f));
                g.drawLine (skirtLine, R * 0.075f + 1.0f);
                g.setColour (Palette::ink);
                g.drawLine (skirtLine, R * 0.05f);

                // Engraved pointer on the cap: a dark groove with its lit lower edge.
                const auto capR = capRadius();
                // The groove runs from 30 % to 86 % of the cap radius, clear of the centre and the
                // chamfer.
                const auto groove = juce::Line<float> (polar (c, capR * 0.30f, angle), polar (c, capR * 0.86f, angle));
                const auto width = juce::jmax (1.6f, R * 0.055f);
                g.setColour (juce::Colours::white.withAlpha (0.35f));
                // The highlight is offset 0.6 right and 0.8 down and drawn first, so the dark
                // groove over it leaves only a lit lower-right edge.
                g.drawLine (groove.getStartX() + 0.6f, groove.getStartY() + 0.8f, groove.getEndX() + 0.6f, groove.getEndY() + 0.8f, width);
                g.setColour (juce::Colour (0xff151617));
                g.drawLine (groove, width);
            }
        };

        //==============================================================================
        // Black bakelite "chicken head" pointer knob on a round skirt.
        struct ChickenHead
        {
            juce::Point<float> centre;
            float size;        // half the frame's smaller side
            float tipRadius;   // how far the beak reaches from the centre

            float skirtRadius() const   { return size * 0.58f; }

            // The head is built around the origin with its beak pointing up (negative y), reaching
            // tipRadius; the sides swell to 0.36 size and the back rounds off 0.54 size below the
            // centre. turningLayers rotates it to the frame's angle.
            juce::Path head() const
            {
                const auto s = size;
                const auto tip = tipRadius;
                const auto tipR = s * 0.07f;
                const auto side = s * 0.36f;
                const auto back = s * 0.54f;

                juce::Path p;
                p.startNewSubPath (-tipR, -tip + tipR);
                p.quadraticTo (0.0f, -tip - tipR * 0.4f, tipR, -tip + tipR);
                p.cubicTo (s * 0.16f, -s * 0.46f, side, -s * 0.20f, side, s * 0.05f);
                p.cubicTo (side, s * 0.36f, s * 0.20f, back, 0.0f, back);
                p.cubicTo (-s * 0.20f, back, -side, s * 0.36f, -side, s * 0.05f);
                p.cubicTo (-side, -s * 0.20f, -s * 0.16f, -s * 0.46f, -tipR, -tip + tipR);
                p.closeSubPath();
                return p;
            }

            juce::Image staticLayers (int width, int height) const
            {
                juce::Image image (juce::Image::ARGB, width, height, true);
                const auto c = centre;
                const auto R = skirtRadius();

                discShadow (image, c, R, R * 0.3f, { 0.0f, R * 0.12f }, 0.55f);

                shadeSupersampled (image, juce::Rectangle<float> (c.x - R - 2, c.y - R - 2, R * 2 + 4, R * 2 + 4).getSmallestIntegerContainer(), 3,
                                   [=] (float x, float y)
                {
                    const auto p = toPolar (c, x, y);
                    const auto f = facing (p.angle);

                    if (p.r > R + 1.0f)
                        return Rgba {};

                    // Fluted skirt in dark metal, its rim catching the light.
                    auto level = 0.10f + 0.06f * juce::jmax (0.0f, f) - 0.03f * juce::jmax (0.0f, -f);
                    const auto rim = smoothStep (R - 1.8f, R - 0.5f, p.r);
                    level += rim * (0.12f + 0.22f * juce::jmax (0.0f, f));
                    // A narrow bump that rises from 0.78 R, peaks at 0.80 R and falls by 0.83 R;
                    // weighted by facing, it reads as a ring lit on one side and shaded on the
                    // other.
                    const auto inner = smoothStep (R * 0.78f, R * 0.80f, p.r) * (1.0f - smoothStep (R * 0.80f, R * 0.83f, p.r));
                    level += inner * 0.05f * f;
                    return grey (level, discCoverage (p.r, R));
                });

                return image;
            }

            void turningLayers (juce::Image& frame, float angle) const
            {
                const auto s = size;
                auto placed = head();
                // Rotating before translating turns the head about its own centre; the reverse
                // order would swing it around the image origin.
                placed.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));

                juce::Graphics g (frame);

                // Cast shadow: it follows the shape but always falls downwards.
                juce::DropShadow (juce::Colours::black.withAlpha (0.75f), juce::roundToInt (s * 0.14f),
                                  { 0, juce::roundToInt (s * 0.07f) }).drawForPath (g, placed);

                // Body: fixed top-to-bottom light, so the gradient does not turn.
                const auto bounds = juce::Rectangle<float> (centre.x - s, centre.y - s, s * 2, s * 2);
                // The gradient is set in frame coordinates, not rotated with the head, so the body
                // is always lighter at the top whichever way it points.
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3d4044), bounds.getX(), bounds.getY() + s * 0.2f,
                                                         juce::Colour (0xff08090a), bounds.getX() + s * 0.5f, bounds.getBottom() - s * 0.3f, false));
                g.fillPath (placed);

                {
                    // Gloss from the upper left, clipped to the shape.
                    juce::Graphics::ScopedSaveState state (g);
                    // Clipping to the head keeps the gloss and edge fills on the shape; of the
                    // 2-pixel edge stroke, only the inner half shows.
                    g.reduceClipRegion (placed);
                    const auto glossCentre = centre + juce::Point<float> (-s * 0.22f, -s * 0.28f);
                    juce::ColourGradient gloss (juce::Colours::white.withAlpha (0.30f), glossCentre,
                                                juce::Colours::white.withAlpha (0.0f), glossCentre + juce::Point<float> (s * 0.55f, 0.0f), true);
                    g.setGradientFill (gloss);
                    g.fillRect (bounds);

                    // Rounded edge: lit along the top, shaded underneath.
                    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.35f), 0.0f, bounds.getY(),
                                                             juce::Colours::white.withAlpha (0.0f), 0.0f, centre.y + s * 0.1f, false));
                    g.strokePath (placed, juce::PathStrokeType (2.0f));
                }

                g.setColour (juce::Colours::black.withAlpha (0.8f));
                g.strokePath (placed, juce::PathStrokeType (0.8f));

                // Pointer line along the beak.
                const auto line = juce::Line<float> (polar (centre, s * 0.08f, angle), polar (centre, s * 0.74f, angle));
                g.setColour (juce::Colours::black.withAlpha (0.45f));
                // The pointer's shadow sits 0.8 px lower and is drawn first, with the ink line
                // narrower on top.
                g.drawLine (line.getStartX(), line.getStartY() + 0.8f, line.getEndX(), line.getEndY() + 0.8f, s * 0.085f);
                g.setColour (Palette::ink);
                g.drawLine (line, s * 0.065f);
            }
        };

        template <typename KnobDrawer>
        juce::Image renderStrip (const Layout::Picture& strip, const KnobDrawer& knob)
        {
            // The static layers are rendered once, and each frame starts from its own copy of
            // them.
            auto picture = makePicture (strip);
            const auto base = knob.staticLayers (strip.frameWidth, strip.frameHeight);

            for (int i = 0; i < Layout::filmStripFrameCount; ++i)
            {
                // Without a fresh copy, each frame would also show the pointers drawn for every
                // earlier frame.
                auto frame = base.createCopy();
                knob.turningLayers (frame, (float) Dials::angleOfFrame (i));
                pasteFrame (picture, frame, i);
            }

            return picture;
        }
    }

    juce::Image bigKnob (int size, float radius, float angle)
    {
        // A single size × size image with the knob centred, drawn at the given angle rather than
        // at a strip frame's angle.
        const RoundKnob knob { { (float) size * 0.5f, (float) size * 0.5f }, radius, true };
        auto picture = knob.staticLayers (size, size);
        knob.turningLayers (picture, angle);
        return picture;
    }

    juce::Image knobStrip (const Dials::Knob& knob)
    {
        const auto& strip = knob.strip;
        const juce::Point<float> centre ((float) strip.frameWidth * 0.5f, (float) strip.frameHeight * 0.5f);
        // Example: a 100 × 100 frame gives size 50, so a big knob gets radius 36.75; for the
        // chicken head that radius becomes the beak's reach.
        const auto size = (float) juce::jmin (strip.frameWidth, strip.frameHeight) * 0.5f;
        const auto radius = size * Dials::geometryOf (knob.style).knob;

        switch (knob.style)
        {
            case Dials::KnobStyle::big:          return renderStrip (strip, RoundKnob { centre, radius, true });
            case Dials::KnobStyle::mini:         return renderStrip (strip, RoundKnob { centre, radius, false });
            case Dials::KnobStyle::chickenHead:  return renderStrip (strip, ChickenHead { centre, size, radius });
        }

        // Reached only for a value outside the three styles; it returns a null image.
        return {};
    }
}
