// The knob strips, each with its frame size and mapping.

#include "CustomLookAndFeel.h"
#include "CustomLookAndFeelb.h"
#include "CustomLookAndFeel2.h"
#include "CustomLookAndFeel2b.h"
#include "CustomLookAndFeel2c.h"
#include "CustomLookAndFeel2d.h"
#include "CustomLookAndFeel3.h"

// Each constructor hands the base one embedded strip (data and byte size), its own frameWidth and
// frameHeight, and a mapping; all drawing happens in the base.
CustomLookAndFeel::CustomLookAndFeel()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

// The editor gives this one to knob 2, whose text box height is 75 rather than 100.
CustomLookAndFeelb::CustomLookAndFeelb()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_1, BinaryData::temp_binary_data_1Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

CustomLookAndFeel2::CustomLookAndFeel2()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

CustomLookAndFeel2b::CustomLookAndFeel2b()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_3, BinaryData::temp_binary_data_3Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}

// Skewed: twice the slider's minimum shows a fifth of the way along the strip. The editor uses it
// for knob 6, the post high cut.
CustomLookAndFeel2c::CustomLookAndFeel2c()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_4, BinaryData::temp_binary_data_4Size,
                                frameWidth, frameHeight, Mapping::skewed)
{
}

// Skewed as well, for knob 5, the post low cut.
CustomLookAndFeel2d::CustomLookAndFeel2d()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size,
                                frameWidth, frameHeight, Mapping::skewed)
{
}

// The editor attaches this one object to both knob 7 and knob 8.
CustomLookAndFeel3::CustomLookAndFeel3()
    : FilmStripKnobLookAndFeel (BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size,
                                frameWidth, frameHeight, Mapping::linear)
{
}
