#pragma once

// Where everything sits on the editor, in base coordinates of the 1100 x 444
// background, and what the embedded pictures hold. The artwork generator draws to
// these numbers and the editor places its controls with them, so the printed
// scales and captions cannot drift away from the controls they belong to.
//
// Plain constexpr data: the header needs no JUCE. Included after JUCE's graphics
// module it also offers Layout::toRectangle().
namespace Layout
{
    struct Rect
    {
        int x, y, width, height;

        constexpr int getRight() const noexcept       { return x + width; }
        constexpr int getBottom() const noexcept      { return y + height; }
        constexpr float getCentreX() const noexcept   { return (float) x + (float) width * 0.5f; }
        constexpr float getCentreY() const noexcept   { return (float) y + (float) height * 0.5f; }

        constexpr bool intersects (Rect other) const noexcept
        {
            return x < other.getRight() && other.x < getRight()
                && y < other.getBottom() && other.y < getBottom();
        }

        constexpr bool contains (Rect other) const noexcept
        {
            return other.x >= x && other.y >= y
                && other.getRight() <= getRight() && other.getBottom() <= getBottom();
        }
    };

    inline constexpr int baseWidth  = 1100;
    inline constexpr int baseHeight = 444;
    inline constexpr Rect background { 0, 0, baseWidth, baseHeight };

    //==============================================================================
    // Control rectangles, by component name.
    inline constexpr Rect knob1 { 260,  97, 182, 175 };   // "Knob1": Crust
    inline constexpr Rect knob2 { 657,  94, 180, 179 };   // "Knob2": Smash
    inline constexpr Rect knob3 { 139, 116,  79,  77 };   // "Knob3": Pre LoCut
    inline constexpr Rect knob4 { 163, 253,  80,  81 };   // "Knob4": Pre HiCut
    inline constexpr Rect knob5 { 881, 114,  80,  78 };   // "Knob5": Post LoCut
    inline constexpr Rect knob6 { 855, 255,  80,  79 };   // "Knob6": Post HighCut
    inline constexpr Rect knob7 { 463, 231,  54,  55 };   // "Knob7": Dry/Wet
    inline constexpr Rect knob8 { 580, 231,  53,  54 };   // "Knob8": Output Gain

    inline constexpr Rect presetBox            { 280, 390, 215, 45 };
    inline constexpr Rect previousPresetButton { 500, 405,  16, 32 };   // "Previous Preset Button"
    inline constexpr Rect nextPresetButton     { 521, 405,  16, 32 };   // "Next Preset Button"
    inline constexpr Rect saveButton           { 548, 405,  16, 32 };   // "Save Button"
    inline constexpr Rect deleteButton         { 570, 405,  16, 32 };   // "Delete Button"

    inline constexpr Rect attackButton { 739, 334, 57, 32 };   // "AttacK Button"
    inline constexpr Rect powerButton  { 518, 195, 65, 41 };   // "poweR Button"
    inline constexpr Rect phaseButton  { 534, 243, 30, 19 };   // "phasE Button"
    inline constexpr Rect typeAButton  { 404, 300, 60, 59 };   // "TypeA Button"
    inline constexpr Rect typeBButton  { 480, 297, 61, 61 };   // "TypeB Button"
    inline constexpr Rect typeCButton  { 557, 297, 62, 62 };   // "TypeC Button"
    inline constexpr Rect typeDButton  { 636, 298, 62, 62 };   // "TypeD Button"

    inline constexpr Rect oversamplingBox    { 740, 397, 90, 33 };
    inline constexpr Rect gainReductionMeter { 521,  22, 56, 56 };

    // A preset button paints only the upper half of its bounds.
    constexpr Rect presetButtonPicture (Rect button) noexcept
    {
        return { button.x, button.y, button.width, button.height / 2 };
    }

    //==============================================================================
    // Pictures: every one is a column of equal frames. Its size is frameWidth x
    // (frameHeight * frameCount).
    inline constexpr int filmStripFrameCount = 129;
    inline constexpr int twoStateFrameCount  = 2;

    struct Picture
    {
        int resource;      // N of BinaryData::temp_binary_data_N
        int frameWidth, frameHeight;
        int frameCount;    // 129 for film strips, 2 for two-state pictures, 1 for the background

        constexpr int getWidth() const noexcept   { return frameWidth; }
        constexpr int getHeight() const noexcept  { return frameHeight * frameCount; }
    };

    inline constexpr Picture knob1Strip     {  0, 182, 175, filmStripFrameCount };
    inline constexpr Picture knob2Strip     {  1, 180, 179, filmStripFrameCount };
    inline constexpr Picture knob3Strip     {  2,  79,  77, filmStripFrameCount };
    inline constexpr Picture knob4Strip     {  3,  80,  81, filmStripFrameCount };
    inline constexpr Picture knob6Strip     {  4,  80,  79, filmStripFrameCount };
    inline constexpr Picture knob5Strip     {  5,  80,  78, filmStripFrameCount };
    inline constexpr Picture knob7And8Strip {  6,  53,  54, filmStripFrameCount };
    inline constexpr Picture meterStrip     { 14,  56,  56, filmStripFrameCount };

    inline constexpr Picture nextPresetPicture     {  8, 16, 16, twoStateFrameCount };
    inline constexpr Picture deletePresetPicture   { 10, 16, 16, twoStateFrameCount };
    inline constexpr Picture savePresetPicture     { 11, 16, 16, twoStateFrameCount };
    inline constexpr Picture previousPresetPicture { 12, 16, 16, twoStateFrameCount };
    inline constexpr Picture attackPicture         { 13, 50, 26, twoStateFrameCount };
    inline constexpr Picture phasePicture          { 17, 30, 19, twoStateFrameCount };
    inline constexpr Picture powerPicture          { 18, 68, 38, twoStateFrameCount };
    inline constexpr Picture typeAPicture          { 19, 60, 59, twoStateFrameCount };
    inline constexpr Picture typeBPicture          { 20, 61, 61, twoStateFrameCount };
    inline constexpr Picture typeCPicture          { 21, 62, 62, twoStateFrameCount };
    inline constexpr Picture typeDPicture          { 22, 62, 61, twoStateFrameCount };

    inline constexpr Picture backgroundPicture { 15, baseWidth, baseHeight, 1 };

    inline constexpr int presetFontResource = 23;   // TrueType data, not a picture

    inline constexpr Picture allPictures[] =
    {
        knob1Strip, knob2Strip, knob3Strip, knob4Strip, knob6Strip, knob5Strip, knob7And8Strip,
        nextPresetPicture, deletePresetPicture, savePresetPicture, previousPresetPicture,
        attackPicture, meterStrip, backgroundPicture, phasePicture, powerPicture,
        typeAPicture, typeBPicture, typeCPicture, typeDPicture
    };

    //==============================================================================
    // Which picture each control shows, and where.
    struct Placement
    {
        const char* componentName;
        Rect bounds;
        Picture picture;
    };

    inline constexpr Placement knobs[] =
    {
        { "Knob1", knob1, knob1Strip },
        { "Knob2", knob2, knob2Strip },
        { "Knob3", knob3, knob3Strip },
        { "Knob4", knob4, knob4Strip },
        { "Knob5", knob5, knob5Strip },
        { "Knob6", knob6, knob6Strip },
        { "Knob7", knob7, knob7And8Strip },
        { "Knob8", knob8, knob7And8Strip },
    };

    inline constexpr Placement switches[] =
    {
        { "AttacK Button", attackButton, attackPicture },
        { "poweR Button",  powerButton,  powerPicture },
        { "phasE Button",  phaseButton,  phasePicture },
        { "TypeA Button",  typeAButton,  typeAPicture },
        { "TypeB Button",  typeBButton,  typeBPicture },
        { "TypeC Button",  typeCButton,  typeCPicture },
        { "TypeD Button",  typeDButton,  typeDPicture },
    };

    inline constexpr Placement presetButtons[] =
    {
        { "Previous Preset Button", previousPresetButton, previousPresetPicture },
        { "Next Preset Button",     nextPresetButton,     nextPresetPicture },
        { "Save Button",            saveButton,           savePresetPicture },
        { "Delete Button",          deleteButton,         deletePresetPicture },
    };

    //==============================================================================
    // Text printed on the background, centred in its area; the capitals of each
    // line fill most of the line's height. Areas stay clear of every control.
    struct Caption
    {
        const char* text;
        Rect area;
        int lines = 1;   // 2: broken at the space, where one line would not fit
    };

    inline constexpr Caption productName { "QuillonV2",      { 465, 112, 170, 36 } };
    inline constexpr Caption productKind { "FET COMPRESSOR", { 480, 152, 140, 11 } };
    inline constexpr Caption preSection  { "PRE FILTERS",    { 121,  48, 140, 10 } };
    inline constexpr Caption postSection { "POST FILTERS",   { 838,  48, 140, 10 } };

    inline constexpr Caption captions[] =
    {
        productName,
        productKind,
        preSection,
        postSection,
        { "Crust",        { 311,  66, 80, 20 } },
        { "Smash",        { 707,  63, 80, 20 } },
        { "Pre LoCut",    { 138,  84, 82, 14 } },
        { "Pre HiCut",    { 162, 221, 82, 14 } },
        { "Post LoCut",   { 880,  82, 82, 14 } },
        { "Post HighCut", { 849, 223, 92, 14 } },
        { "Dry/Wet",      { 462, 207, 56, 10 } },
        { "Output Gain",  { 586, 197, 42, 20 }, 2 },
        { "Power",        { 525, 180, 50, 12 } },
        { "Phase",        { 524, 266, 50, 11 } },
        { "Attack",       { 742, 318, 50, 12 } },
        { "Type I",       { 404, 365, 60, 11 } },
        { "Type II",      { 480, 365, 61, 11 } },
        { "Type III",     { 557, 365, 62, 11 } },
        { "Type IV",      { 636, 365, 62, 11 } },
        { "Oversampling", { 740, 382, 90, 11 } },
    };

    //==============================================================================
    // Every rectangle the editor gives a control, for checks that captions stay clear.
    inline constexpr Rect allControls[] =
    {
        knob1, knob2, knob3, knob4, knob5, knob6, knob7, knob8,
        presetBox, previousPresetButton, nextPresetButton, saveButton, deleteButton,
        attackButton, powerButton, phaseButton, typeAButton, typeBButton, typeCButton, typeDButton,
        oversamplingBox, gainReductionMeter
    };
}

#if defined (JUCE_GRAPHICS_H_INCLUDED)
namespace Layout
{
    inline juce::Rectangle<int> toRectangle (Rect r)
    {
        return { r.x, r.y, r.width, r.height };
    }
}
#endif
