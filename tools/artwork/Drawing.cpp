/*
 * Implements the compositing and text-setting parts of the drawing toolkit. Shaders are evaluated
 * at pixel centres, or at an even grid of sub-samples, and each result is blended source-over into
 * the image through a read-write BitmapData, so successive calls stack as layers in call order.
 * Text becomes a filled outline: a font height is derived from the wanted cap height by measuring
 * an "H", the glyphs sit on a baseline at y = 0 and are shifted left by half their width, and
 * printAt and print then place and fill that path.
 */
#include "Drawing.h"

namespace Drawing
{
    namespace
    {
        // A fully transparent sample leaves the pixel untouched. Otherwise the stored pixel is
        // read back as straight colour, the sample is blended over it, and each channel is clamped
        // because float rounding in over can step just outside 0..1.
        void compositePixel (juce::Image::BitmapData& bitmap, int x, int y, Rgba src)
        {
            if (src.a <= 0.0f)
                return;

            const auto d = bitmap.getPixelColour (x, y);
            const auto result = over (src, rgba (d));

            bitmap.setPixelColour (x, y, juce::Colour::fromFloatRGBA (clamp01 (result.r), clamp01 (result.g),
                                                                      clamp01 (result.b), clamp01 (result.a)));
        }
    }

    void shade (juce::Image& image, juce::Rectangle<int> area, const std::function<Rgba (float, float)>& shader)
    {
        // Clipping first keeps every x and y handed to BitmapData inside the image, even when a
        // caller such as discShadow asks for an area that reaches past the edges.
        area = area.getIntersection (image.getBounds());
        juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readWrite);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                compositePixel (bitmap, x, y, shader ((float) x + 0.5f, (float) y + 0.5f));
    }

    void shadeSupersampled (juce::Image& image, juce::Rectangle<int> area, int samples,
                            const std::function<Rgba (float, float)>& shader)
    {
        area = area.getIntersection (image.getBounds());
        juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readWrite);
        // sum.a adds the alpha of all samples × samples points, so multiplying by weight gives
        // mean coverage: with samples 3 and five of nine points opaque, alpha becomes 5/9.
        const auto weight = 1.0f / (float) (samples * samples);

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                // Average premultiplied, so edges blend without dark fringes.
                Rgba sum;

                for (int sy = 0; sy < samples; ++sy)
                {
                    for (int sx = 0; sx < samples; ++sx)
                    {
                        // Sub-sample points are spread evenly across the pixel; with samples 2 the
                        // offsets are 0.25 and 0.75 in each axis.
                        const auto c = shader ((float) x + ((float) sx + 0.5f) / (float) samples,
                                               (float) y + ((float) sy + 0.5f) / (float) samples);
                        sum.r += c.r * c.a;
                        sum.g += c.g * c.a;
                        sum.b += c.b * c.a;
                        sum.a += c.a;
                    }
                }

                // Dividing by the summed alpha turns the premultiplied sum back into straight
                // colour, and pixels with no coverage are skipped, so nothing is divided by zero.
                // Example: two of four samples opaque white, two transparent give sum.r 2 and
                // sum.a 2, hence colour 1 and alpha 2 × 0.25 = 0.5.
                if (sum.a > 0.0f)
                    compositePixel (bitmap, x, y, { sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a * weight });
            }
        }
    }

    void discShadow (juce::Image& image, juce::Point<float> centre, float radius, float softness,
                     juce::Point<float> offset, float opacity)
    {
        const auto c = centre + offset;
        // The reach covers the radius plus the whole fade, with one pixel of margin, and the
        // square is centred on the offset centre truncated to whole pixels.
        const auto reach = (int) std::ceil (radius + softness) + 1;
        const juce::Rectangle<int> area ((int) c.x - reach, (int) c.y - reach, reach * 2 + 1, reach * 2 + 1);

        shade (image, area, [=] (float x, float y)
        {
            const auto r = std::hypot (x - c.x, y - c.y);
            // Full strength up to radius − softness/2, then a smooth fade to nothing at radius +
            // softness; radius 20 and softness 4 give a solid shadow inside 18 and none beyond 24.
            const auto falloff = 1.0f - smoothStep (radius - softness * 0.5f, radius + softness, r);
            return grey (0.0f, opacity * falloff);
        });
    }

    //==============================================================================
    juce::Font Typesetter::font (float height, float tracking) const
    {
        juce::Font f (typeface);
        f.setHeight (height);
        f.setExtraKerningFactor (tracking);
        return f;
    }

    namespace
    {
        // Cap height of the typeface as a share of JUCE's font height.
        float capHeightRatio (const Typesetter& typesetter)
        {
            // An "H" set at height 100 is flat on top and bottom, so its outline height is the cap
            // height; dividing by 100 gives the ratio. It is measured again on every setLine call.
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (typesetter.font (100.0f), "H", 0.0f, 0.0f);
            juce::Path path;
            glyphs.createPath (path);
            return path.getBounds().getHeight() / 100.0f;
        }
    }

    namespace
    {
        // The glyphs with their baseline's left end at the origin, and how far left
        // they must move to be centred.
        juce::GlyphArrangement setLine (const Typesetter& typesetter, const juce::String& text, float capHeight,
                                        float tracking, float& halfWidth)
        {
            // Example: a ratio of 0.7 and a wanted cap height of 7 give a font height of 10.
            const auto height = capHeight / capHeightRatio (typesetter);
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (typesetter.font (height, tracking), text, 0.0f, 0.0f);

            // Extra kerning also follows the last glyph; leave it out so text centres truly.
            auto width = glyphs.getBoundingBox (0, -1, false).getWidth();

            // Empty text keeps its empty width, so no tracking is subtracted from nothing.
            if (glyphs.getNumGlyphs() > 0)
                width -= tracking * height;

            halfWidth = width * 0.5f;
            return glyphs;
        }
    }

    juce::GlyphArrangement Typesetter::glyphs (const juce::String& text, float capHeight, float tracking) const
    {
        float halfWidth = 0.0f;
        auto glyphs = setLine (*this, text, capHeight, tracking, halfWidth);
        glyphs.moveRangeOfGlyphs (0, -1, -halfWidth, 0.0f);
        return glyphs;
    }

    juce::Path Typesetter::line (const juce::String& text, float capHeight, float tracking) const
    {
        float halfWidth = 0.0f;
        juce::Path path;
        setLine (*this, text, capHeight, tracking, halfWidth).createPath (path);
        path.applyTransform (juce::AffineTransform::translation (-halfWidth, 0.0f));
        return path;
    }

    void Typesetter::printAt (juce::Graphics& g, const juce::String& text, juce::Point<float> centre,
                              float capHeight, juce::Colour colour, float tracking, bool withShadow) const
    {
        auto path = line (text, capHeight, tracking);
        // The capitals span y = −capHeight to 0 after line, so moving the baseline capHeight/2
        // below centre centres them vertically on that point.
        path.applyTransform (juce::AffineTransform::translation (centre.x, centre.y + capHeight * 0.5f));

        if (withShadow)
        {
            // The shadow is the same outline one pixel lower, filled first so the text covers all
            // but its lower edge.
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillPath (path, juce::AffineTransform::translation (0.0f, 1.0f));
        }

        g.setColour (colour);
        g.fillPath (path);
    }

    juce::Rectangle<float> Typesetter::boundsAt (const juce::String& text, juce::Point<float> centre,
                                                 float capHeight, float tracking) const
    {
        auto path = line (text, capHeight, tracking);
        path.applyTransform (juce::AffineTransform::translation (centre.x, centre.y + capHeight * 0.5f));
        return path.getBounds();
    }

    void Typesetter::print (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                            juce::Colour colour, float tracking, bool withShadow) const
    {
        // The capitals take the upper 78 % of the area; descenders use the rest. Text
        // too wide for the area is set smaller rather than spilling out.
        auto capHeight = area.getHeight() * 0.78f;
        // Width grows in proportion to cap height, so one rescale fits the text: an area 40 wide
        // and text measuring 50 give a cap height scaled by 0.8.
        const auto width = line (text, capHeight, tracking).getBounds().getWidth();

        if (width > area.getWidth())
            capHeight *= area.getWidth() / width;

        // The baseline stays at 78 % of the area even after shrinking, so a shrunken label sits on
        // the same line as its neighbours instead of being centred.
        const auto baseline = area.getY() + area.getHeight() * 0.78f;
        printAt (g, text, { area.getCentreX(), baseline - capHeight * 0.5f }, capHeight, colour, tracking, withShadow);
    }

    juce::String typographic (const juce::String& text)
    {
        // Every hyphen in the text, not only a leading one, becomes the Unicode minus sign U+2212.
        return text.replace ("-", juce::String::charToString ((juce::juce_wchar) 0x2212));
    }

    juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
    {
        // Angle 0 points straight up because y grows downwards; for example radius 10 at angle π/2
        // lands at (centre.x + 10, centre.y).
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }
}
