/*
 * Declares the film-strip knob look for "Knob2", with 180 by 179 frames.
 */
#pragma once

#include "FilmStripKnobLookAndFeel.h"

// "Knob2"
class CustomLookAndFeelb : public FilmStripKnobLookAndFeel
{
public:
    static constexpr int frameWidth = 180, frameHeight = 179;
    CustomLookAndFeelb();
};
