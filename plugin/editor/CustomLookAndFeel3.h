/*
 * Declares one film-strip knob look shared by "Knob7" and "Knob8", with 53 by 54 frames.
 */
#pragma once

#include "FilmStripKnobLookAndFeel.h"

// "Knob7" and "Knob8"
class CustomLookAndFeel3 : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 53, frameHeight = 54;
    CustomLookAndFeel3();
};
