/*
 * Declares the film-strip knob look for "Knob5", with 80 by 78 frames.
 */
#pragma once

#include "FilmStripKnobLookAndFeel.h"

// "Knob5"
class CustomLookAndFeel2d : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 80, frameHeight = 78;
    CustomLookAndFeel2d();
};
