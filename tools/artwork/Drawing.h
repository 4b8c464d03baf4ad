#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>

// Small drawing toolkit shared by every picture: the palette, a per-pixel shader for
// surfaces that JUCE's gradients cannot express (turned metal, brushed plate), and
// text set from the embedded font as filled outlines.
namespace Drawing
{
    namespace Palette
    {
        const juce::Colour plate      { 0xff26292d };
        const juce::Colour ink        { 0xffe8e2d4 };   // silkscreen print
        const juce::Colour inkDim     { 0xffbcb7a9 };   // scale numbers
        const juce::Colour inkFaint   { 0xff6f6c66 };
        const juce::Colour amber      { 0xffffad3b };
        const juce::Colour amberDeep  { 0xffe07a10 };
        const juce::Colour amberDark  { 0xff4a3412 };
        const juce::Colour red        { 0xffff4a36 };
        const juce::Colour redDark    { 0xff4a1712 };
        const juce::Colour meterFace  { 0xfff1e4bf };
        const juce::Colour meterInk   { 0xff1e1b17 };
        const juce::Colour meterRed   { 0xffb3261e };
        const juce::Colour slot       { 0xff0d0e10 };
    }

    // Light falls from the upper left in every picture, so shading never moves.
    constexpr float lightAngle = -0.78539816f;   // clockwise from 12 o'clock

    //==============================================================================
    // Straight (not premultiplied) colour with float channels, for shaders.
    struct Rgba
    {
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    };

    inline Rgba grey (float level, float alpha = 1.0f)                     { return { level, level, level, alpha }; }
    inline Rgba rgba (juce::Colour c, float alpha = 1.0f)
    {
        return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha() * alpha };
    }

    inline Rgba scaled (Rgba c, float factor)
    {
        return { c.r * factor, c.g * factor, c.b * factor, c.a };
    }

    inline Rgba mix (Rgba a, Rgba b, float t)
    {
        return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t };
    }

    // Source over destination.
    inline Rgba over (Rgba src, Rgba dst)
    {
        const auto outA = src.a + dst.a * (1.0f - src.a);

        if (outA <= 0.0f)
            return {};

        auto channel = [&] (float s, float d) { return (s * src.a + d * dst.a * (1.0f - src.a)) / outA; };
        return { channel (src.r, dst.r), channel (src.g, dst.g), channel (src.b, dst.b), outA };
    }

    inline float clamp01 (float v)                              { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
    inline float smoothStep (float edge0, float edge1, float v)
    {
        const auto t = clamp01 ((v - edge0) / (edge1 - edge0));
        return t * t * (3.0f - 2.0f * t);
    }

    // Coverage of a disc edge at distance r from its centre, one pixel of antialiasing.
    inline float discCoverage (float r, float radius)            { return clamp01 (radius - r + 0.5f); }

    // Deterministic value noise, so every build draws the same pictures.
    inline float hash (int x, int y, int seed)
    {
        // Unsigned arithmetic: the products are meant to wrap.
        auto h = (unsigned int) x * 374761393u + (unsigned int) y * 668265263u + (unsigned int) seed * 982451653u;
        h = (h ^ (h >> 13)) * 1274126177u;
        h ^= h >> 16;
        return (float) (h & 0xffffu) / 65535.0f;
    }

    inline float smoothNoise1D (float t, int seed)
    {
        const auto i = (int) std::floor (t);
        const auto f = t - (float) i;
        const auto u = f * f * (3.0f - 2.0f * f);
        return hash (i, 0, seed) * (1.0f - u) + hash (i + 1, 0, seed) * u;
    }

    //==============================================================================
    // Runs shader (x, y) at every pixel centre of area and composites the result over
    // what the image holds. The shader works in image coordinates.
    void shade (juce::Image& image, juce::Rectangle<int> area, const std::function<Rgba (float, float)>& shader);

    // Same, but averages samples x samples points per pixel, for shaders with hard edges.
    void shadeSupersampled (juce::Image& image, juce::Rectangle<int> area, int samples,
                            const std::function<Rgba (float, float)>& shader);

    // A soft round shadow under a disc.
    void discShadow (juce::Image& image, juce::Point<float> centre, float radius, float softness,
                     juce::Point<float> offset, float opacity);

    //==============================================================================
    struct Typesetter
    {
        juce::Typeface::Ptr typeface;

        juce::Font font (float height, float tracking = 0.0f) const;

        // A single line of text whose capitals are capHeight tall, its baseline at
        // y = 0 and centred on x = 0.
        juce::GlyphArrangement glyphs (const juce::String& text, float capHeight, float tracking = 0.0f) const;

        // The outline of those glyphs.
        juce::Path line (const juce::String& text, float capHeight, float tracking = 0.0f) const;

        // Prints text centred in area, sized so the capitals fill the area's height.
        void print (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                    juce::Colour colour, float tracking = 0.0f, bool withShadow = true) const;

        // Prints text of the given cap height, centred on a point.
        void printAt (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float capHeight,
                      juce::Colour colour, float tracking = 0.0f, bool withShadow = true) const;

        juce::Rectangle<float> boundsAt (const juce::String& text, juce::Point<float> centre, float capHeight,
                                         float tracking = 0.0f) const;
    };

    // '-' in a printed number becomes a minus sign.
    juce::String typographic (const juce::String& text);

    juce::Point<float> polar (juce::Point<float> centre, float radius, float angleClockwiseFromTop);
}
