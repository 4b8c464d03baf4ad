/*
 * Declares the film-strip knob look for "Knob3", with 79 by 77 frames.
 */
#pragma once

#include "FilmStripKnobLookAndFeel.h"

// "Knob3"
class CustomLookAndFeel2 : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 79, frameHeight = 77;
    CustomLookAndFeel2();
};
