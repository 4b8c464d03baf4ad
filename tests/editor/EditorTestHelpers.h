#pragma once

#include "../plugin/TestHelpers.h"

#include "editor/EditorLayout.h"
#include "editor/PluginEditor.h"

#include <memory>

//==============================================================================
// Synthetic pictures whose pixels say where they came from: frame k of a film
// strip is one flat colour encoding k, row r of a two-state picture one flat
// colour encoding r.
inline juce::Colour colourForIndex (int index)
{
    return juce::Colour::fromRGB ((juce::uint8) index, (juce::uint8) (255 - index), 0x5a);
}

inline int indexForColour (juce::Colour c)
{
    return c.getAlpha() == 0 ? -1 : (int) c.getRed();
}

inline juce::Image codedFilmStrip (int frameWidth, int frameHeight, int frameCount)
{
    juce::Image strip (juce::Image::ARGB, frameWidth, frameHeight * frameCount, true);
    juce::Graphics g (strip);

    for (int k = 0; k < frameCount; ++k)
    {
        g.setColour (colourForIndex (k));
        g.fillRect (0, k * frameHeight, frameWidth, frameHeight);
    }

    return strip;
}

// Row r is coded as 2r so that up to 128 rows stay apart.
inline juce::Image rowCodedPicture (int width, int height)
{
    juce::Image picture (juce::Image::ARGB, width, height, true);
    juce::Graphics g (picture);

    for (int r = 0; r < height; ++r)
    {
        g.setColour (colourForIndex (2 * r));
        g.fillRect (0, r, width, 1);
    }

    return picture;
}

inline juce::Image snapshotOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
}

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
