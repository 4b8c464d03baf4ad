/*
 * Declares the film-strip knob look for "Knob1", with 182 by 175 frames.
 */
#pragma once

#include "FilmStripKnobLookAndFeel.h"

// "Knob1"
class CustomLookAndFeel : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 182, frameHeight = 175;
    CustomLookAndFeel();
};
