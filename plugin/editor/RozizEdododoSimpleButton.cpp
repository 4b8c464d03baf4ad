/*
 * Paints the button's picture, its lower frame while pressed and its upper frame otherwise, scaled
 * into the top half of the button.
 */
#include "RozizEdododoSimpleButton.h"

#include "TwoStatePicture.h"

RozizEdododoSimpleButton::RozizEdododoSimpleButton (const juce::String& buttonName)
    : juce::Button (buttonName)
{
}

RozizEdododoSimpleButton::~RozizEdododoSimpleButton() = default;

void RozizEdododoSimpleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    // A null picture, a picture under two rows tall or a button under two pixels high draws
    // nothing.
    TwoStatePicture::drawRegion (g, buttonImage,
                     { 0, 0, getWidth(), getHeight() / 2 },
                     TwoStatePicture::frame (buttonImage, shouldDrawButtonAsDown));
}
