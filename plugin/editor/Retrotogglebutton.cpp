/*
 * Paints a toggle button from one two-state picture, picking the off or on region by toggle state
 * and stretching it over the bounds.
 */
#include "Retrotogglebutton.h"

#include "TwoStatePicture.h"

Retrotogglebutton::Retrotogglebutton (const juce::String& buttonName)
    : juce::ToggleButton (buttonName)
{
}

Retrotogglebutton::~Retrotogglebutton() = default;

void Retrotogglebutton::paintButton (juce::Graphics& g, bool, bool)
{
    TwoStatePicture::drawRegion (g, buttonImage, getLocalBounds(), TwoStatePicture::frame (buttonImage, getToggleState()));
}
