/*
 * Builds pictures that stack several same-sized frames top to bottom: makePicture allocates a
 * transparent image the size of the whole strip, pasteFrame writes frame i into rows starting at i
 * times the frame height, and frameOf cuts one frame back out as an independent copy.
 */
#include "Artwork.h"

namespace Artwork
{
    juce::Image makePicture (const Layout::Picture& picture)
    {
        return juce::Image (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    }

    void pasteFrame (juce::Image& picture, const juce::Image& frame, int index)
    {
        // A raw copy keeps the pixels exact (no resampling, no blending).
        const auto y0 = index * frame.getHeight();
        juce::Image::BitmapData src (frame, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (picture, 0, y0, frame.getWidth(), frame.getHeight(), juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < frame.getHeight(); ++y)
            std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), (size_t) (frame.getWidth() * src.pixelStride));
    }

    juce::Image frameOf (const juce::Image& picture, int frameHeight, int index)
    {
        return picture.getClippedImage ({ 0, index * frameHeight, picture.getWidth(), frameHeight }).createCopy();
    }
}
