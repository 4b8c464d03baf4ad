/*
 * Declares the film-strip knob look for "Knob4", with 80 by 81 frames.
 */
#pragma once

#include "FilmStripKnobLookAndFeel.h"

// "Knob4"
class CustomLookAndFeel2b : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 80, frameHeight = 81;
    CustomLookAndFeel2b();
};
