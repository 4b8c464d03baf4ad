/*
 * Declares the film-strip knob look for "Knob6", with 80 by 79 frames.
 */
#pragma once

#include "FilmStripKnobLookAndFeel.h"

// "Knob6"
class CustomLookAndFeel2c : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 80, frameHeight = 79;
    CustomLookAndFeel2c();
};
