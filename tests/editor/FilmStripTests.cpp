/*
 * Checks that the knob look-and-feels and FilmStripComponent draw the right frame of a vertical
 * film strip for a value. Each knob case builds a fresh look-and-feel through a factory and swaps
 * its embedded strip for a coded one, whose frames can be read back by colour. It then renders a
 * slider at the editor's layout size and samples three pixels. FilmStripComponent is driven
 * through a std::atomic<float> value, an opacity and a frame count set directly, and is checked
 * for rounding, clamping, opacity, and drawing nothing when the strip or count is unusable.
 */
#include "EditorTestHelpers.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
// One rendering to check. The knob name picks the slider's size from Layout::knobs, the factory
// yields a new look-and-feel for each render, the frame size comes from that class's constants,
// and expectedFrame is the frame the range and value must select.
struct KnobCase
{
    const char* knob;
    std::function<std::unique_ptr<FilmStripKnobLookAndFeel>()> makeLookAndFeel;
    int frameWidth, frameHeight;
    double minimum, maximum, value;
    int expectedFrame;
};

// Fills a KnobCase from a look-and-feel type, so the frame size always matches the class whose
// strip it describes; the lambda captures nothing and can be called as often as needed.
template <typename LookAndFeelType>
KnobCase knobCase (const char* knob, double minimum, double maximum, double value, int expectedFrame)
{
    return { knob,
             [] { return std::make_unique<LookAndFeelType>(); },
             LookAndFeelType::frameWidth, LookAndFeelType::frameHeight,
             minimum, maximum, value, expectedFrame };
}

// Gives the size at which the editor places the named knob, moved to the origin so the knob can be
// rendered alone; a name absent from Layout::knobs yields an empty rectangle.
juce::Rectangle<int> knobBounds (const juce::String& name)
{
    for (const auto& placement : Layout::knobs)
        if (name == placement.componentName)
            return { 0, 0, placement.bounds.width, placement.bounds.height };

    return {};
}

// Renders the knob as the editor places it, with a strip whose frames say
// their own number, and reads which frame landed (at the centre and near two
// corners, so a frame that does not fill the bounds shows up).
std::vector<int> framesShownBy (const KnobCase& c)
{
    auto lookAndFeel = c.makeLookAndFeel();
    // A coded strip with the class's frame size and frame count keeps the geometry of the embedded
    // strip, while making each frame's index readable from a pixel's colour.
    lookAndFeel->filmStrip = codedFilmStrip (c.frameWidth, c.frameHeight, FilmStripKnobLookAndFeel::frameCount);

    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setName (c.knob);
    knob.setRange (c.minimum, c.maximum);
    knob.setValue (c.value, juce::dontSendNotification);
    knob.setLookAndFeel (lookAndFeel.get());
    knob.setBounds (knobBounds (c.knob));

    const auto image = snapshotOf (knob);
    knob.setLookAndFeel (nullptr);

    const auto w = image.getWidth(), h = image.getHeight();
    return { indexForColour (image.getPixelAt (w / 2, h / 2)),
             indexForColour (image.getPixelAt (2, 2)),
             indexForColour (image.getPixelAt (w - 3, h - 3)) };
}
} // namespace

TEST (KnobLookAndFeels, DrawTheFrameOfTheValueStretchedOverTheKnob)
{
    // The top of every range expects frame 128, the last, and the bottom frame 0. Knob6 and Knob5
    // share one set of values, so their two look-and-feels must map 20..20000 identically, e.g.
    // 1000 to frame 64 and 100 to frame 36.
    const KnobCase cases[] =
    {
        knobCase<CustomLookAndFeel>   ("Knob1", -24.0, 10.0, 0.0, 91),
        knobCase<CustomLookAndFeel3>  ("Knob8", -81.0, 0.0, -10.0, 113),
        knobCase<CustomLookAndFeel3>  ("Knob7", 0.0, 100.0, 50.0, 64),
        knobCase<CustomLookAndFeel2>  ("Knob3", 20.0, 200.0, 20.0, 0),
        knobCase<CustomLookAndFeel2>  ("Knob3", 20.0, 200.0, 20.1, 1),
        knobCase<CustomLookAndFeel2>  ("Knob3", 20.0, 200.0, 200.0, 128),
        knobCase<CustomLookAndFeelb>  ("Knob2", 0.0, 25.0, 12.5, 64),
        knobCase<CustomLookAndFeel2b> ("Knob4", 10000.0, 20000.0, 20000.0, 128),

        knobCase<CustomLookAndFeel2c> ("Knob6", 20.0, 20000.0, 20.0, 0),
        knobCase<CustomLookAndFeel2c> ("Knob6", 20.0, 20000.0, 20.5, 11),
        knobCase<CustomLookAndFeel2c> ("Knob6", 20.0, 20000.0, 100.0, 36),
        knobCase<CustomLookAndFeel2c> ("Knob6", 20.0, 20000.0, 644.375, 58),
        knobCase<CustomLookAndFeel2c> ("Knob6", 20.0, 20000.0, 1000.0, 64),
        knobCase<CustomLookAndFeel2c> ("Knob6", 20.0, 20000.0, 5000.0, 93),
        knobCase<CustomLookAndFeel2c> ("Knob6", 20.0, 20000.0, 20000.0, 128),

        knobCase<CustomLookAndFeel2d> ("Knob5", 20.0, 20000.0, 20.0, 0),
        knobCase<CustomLookAndFeel2d> ("Knob5", 20.0, 20000.0, 20.5, 11),
        knobCase<CustomLookAndFeel2d> ("Knob5", 20.0, 20000.0, 100.0, 36),
        knobCase<CustomLookAndFeel2d> ("Knob5", 20.0, 20000.0, 644.375, 58),
        knobCase<CustomLookAndFeel2d> ("Knob5", 20.0, 20000.0, 1000.0, 64),
        knobCase<CustomLookAndFeel2d> ("Knob5", 20.0, 20000.0, 5000.0, 93),
        knobCase<CustomLookAndFeel2d> ("Knob5", 20.0, 20000.0, 20000.0, 128),
    };

    for (const auto& c : cases)
    {
        const auto frames = framesShownBy (c);
        // All three samples must decode to the same frame, so one vector of three copies of
        // expectedFrame checks both the value mapping and the fill.
        const std::vector<int> expected (3, c.expectedFrame);
        EXPECT_EQ (frames, expected) << c.knob << " at " << c.value;
    }
}

TEST (KnobLookAndFeels, SkewedMappingFallsBackToLinearWhereItIsUndefined)
{
    // Ranges without 0 < minimum < twice the minimum < maximum have no skew exponent.
    const KnobCase cases[] =
    {
        knobCase<CustomLookAndFeel2c> ("Knob6", 0.0, 100.0, 50.0, 64),
        knobCase<CustomLookAndFeel2d> ("Knob5", 20.0, 30.0, 25.0, 64),
        knobCase<CustomLookAndFeel2d> ("Knob5", -100.0, 100.0, 0.0, 64),
    };

    // Only the centre is checked here. Each case is a midpoint landing on 64: 50 in 0..100, 25 in
    // 20..30 (twice the minimum, 40, exceeds the maximum) and 0 in -100..100.
    for (const auto& c : cases)
        EXPECT_EQ (framesShownBy (c)[0], c.expectedFrame) << c.minimum << ".." << c.maximum;
}

TEST (KnobLookAndFeels, EmbeddedStripsHoldTheFramesTheClassesExpect)
{
    // Range and value are unused here. Frames are stacked vertically, so a strip is one frame wide
    // and frameCount frames tall.
    const KnobCase strips[] =
    {
        knobCase<CustomLookAndFeel>   ("Knob1", 0, 1, 0, 0),
        knobCase<CustomLookAndFeelb>  ("Knob2", 0, 1, 0, 0),
        knobCase<CustomLookAndFeel2>  ("Knob3", 0, 1, 0, 0),
        knobCase<CustomLookAndFeel2b> ("Knob4", 0, 1, 0, 0),
        knobCase<CustomLookAndFeel2d> ("Knob5", 0, 1, 0, 0),
        knobCase<CustomLookAndFeel2c> ("Knob6", 0, 1, 0, 0),
        knobCase<CustomLookAndFeel3>  ("Knob7", 0, 1, 0, 0),
    };

    for (const auto& c : strips)
    {
        const auto lookAndFeel = c.makeLookAndFeel();
        ASSERT_TRUE (lookAndFeel->filmStrip.isValid()) << c.knob;
        EXPECT_EQ (lookAndFeel->filmStrip.getWidth(), c.frameWidth) << c.knob;
        EXPECT_EQ (lookAndFeel->filmStrip.getHeight(), c.frameHeight * FilmStripKnobLookAndFeel::frameCount) << c.knob;
    }
}

TEST (KnobLookAndFeels, NullStripDrawsNothing)
{
    CustomLookAndFeel3 lookAndFeel;
    // With an empty image in place of the strip, the snapshot must equal a cleared ARGB image of
    // the same size.
    lookAndFeel.filmStrip = {};

    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 100.0);
    knob.setValue (50.0);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setBounds (knobBounds ("Knob7"));

    const auto image = snapshotOf (knob);
    knob.setLookAndFeel (nullptr);

    EXPECT_TRUE (sameImages (image, juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true)));
}

//==============================================================================
TEST (FilmStripComponent, DrawsTheRoundedClampedFrameOfTheValue)
{
    // A NaN value may land on any frame, so -2, outside 0..128, marks the case where only the
    // range of the result is checked.
    constexpr auto anyFrame = -2;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    // The value is clamped to 0..1, scaled by 128 and rounded: 0.742 gives 94.98, so frame 95;
    // 0.0039 gives 0.499, so frame 0; 0.0040 gives 0.512, so frame 1; 1.2 and infinity clamp to
    // 128.
    const struct { float value; int expectedFrame; } cases[] =
    {
        { 0.5f, 64 }, { 0.0f, 0 }, { 1.0f, 128 }, { 1.2f, 128 }, { -0.3f, 0 },
        { 0.742f, 95 }, { 0.0039f, 0 }, { 0.0040f, 1 },
        { infinity, 128 }, { -infinity, 0 }, { nan, anyFrame },
    };

    for (const auto& c : cases)
    {
        std::atomic<float> value { c.value };
        FilmStripComponent strip (value, 1.0f);
        strip.filmStrip = codedFilmStrip (56, 56, 129);
        strip.frameCount = 129;
        // 70 by 40 differs from the 56-pixel frame in both directions, so the frame is stretched
        // unevenly; the samples at (1,1) and (68,38) catch any margin.
        strip.setBounds (Layout::gainReductionMeter.x, Layout::gainReductionMeter.y, 70, 40);

        const auto image = snapshotOf (strip);
        const auto centre = indexForColour (image.getPixelAt (35, 20));

        EXPECT_EQ (indexForColour (image.getPixelAt (1, 1)), centre) << "the frame fills the bounds";
        EXPECT_EQ (indexForColour (image.getPixelAt (68, 38)), centre) << "the frame fills the bounds";

        if (c.expectedFrame == anyFrame)
            EXPECT_TRUE (juce::isPositiveAndBelow (centre, 129)) << c.value;
        else
            EXPECT_EQ (centre, c.expectedFrame) << c.value;
    }
}

TEST (FilmStripComponent, DrawsAtItsOpacity)
{
    std::atomic<float> value { 0.5f };
    FilmStripComponent strip (value, 0.5f);
    strip.filmStrip = codedFilmStrip (56, 56, 129);
    strip.frameCount = 129;
    strip.setSize (56, 56);

    const auto pixel = snapshotOf (strip).getPixelAt (28, 28);

    // Half opacity should bring the alpha to about 128, within one step of rounding.
    EXPECT_NEAR (pixel.getAlpha(), 128, 1);
    EXPECT_NEAR (pixel.getRed(), 64, 1);
}

TEST (FilmStripComponent, DrawsNothingWithoutFramesOrStrip)
{
    std::atomic<float> value { 0.5f };

    // Zero frames, no strip, a negative count, and a count far beyond the 129 frames the coded
    // strip holds must each leave the snapshot fully transparent.
    const struct { bool hasStrip; int frameCount; } cases[] = { { true, 0 }, { false, 129 }, { true, -1 }, { true, 100000 } };

    for (const auto& c : cases)
    {
        FilmStripComponent strip (value, 1.0f);

        if (c.hasStrip)
            strip.filmStrip = codedFilmStrip (56, 56, 129);

        strip.frameCount = c.frameCount;
        strip.setSize (56, 56);

        const auto image = snapshotOf (strip);
        EXPECT_TRUE (sameImages (image, juce::Image (juce::Image::ARGB, 56, 56, true)))
            << "strip " << c.hasStrip << ", " << c.frameCount << " frames";
    }
}
