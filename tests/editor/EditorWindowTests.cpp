/*
 * Tests the editor window's geometry, painting, size memory and meter. Controls must keep their
 * base rectangles, scaled through transforms as the width changes, and user resizing must stay
 * within limits and proportions. Painting must show the background picture around the controls.
 * The size ratio is stored in and read back from the settings file, falling back to 0.75 on
 * unusable text and shrinking to fit the screen or window frame without storing the smaller size.
 * The meter is checked by redrawing each needle frame over the background from the embedded
 * pictures and choosing the one with the smallest mean pixel difference. One test runs audio on a
 * thread while editors open and close.
 */
#include "EditorWindowTestHelpers.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
// Multiplies every edge by ratio. Knob1's base (260, 97)-(442, 272) at ratio 0.75 gives the (195,
// 72.75)-(331.5, 204) that the first test expects.
juce::Rectangle<float> scaled (Layout::Rect r, float ratio)
{
    return { (float) r.x * ratio, (float) r.y * ratio, (float) r.width * ratio, (float) r.height * ratio };
}

bool nearlyEqual (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    // Each of the four edges may be off by under a thousandth of a pixel.
    constexpr auto tolerance = 1.0e-3f;
    return std::abs (a.getX() - b.getX()) < tolerance && std::abs (a.getY() - b.getY()) < tolerance
        && std::abs (a.getRight() - b.getRight()) < tolerance && std::abs (a.getBottom() - b.getBottom()) < tolerance;
}

juce::String describe (juce::Rectangle<float> r)
{
    return "(" + juce::String (r.getX()) + ", " + juce::String (r.getY()) + ")-("
         + juce::String (r.getRight()) + ", " + juce::String (r.getBottom()) + ")";
}

// Mean absolute difference per colour channel.
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    // Infinity makes a picture of the wrong size lose to any real frame in closestMeterFrame.
    if (a.getBounds() != b.getBounds())
        return std::numeric_limits<double>::infinity();

    double sum = 0.0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // Alpha is left out; only red, green and blue count.
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                 + std::abs (p.getBlue() - q.getBlue());
        }
    }

    // Averaged over three channels per pixel, so the result lies between 0 and 255.
    return sum / (3.0 * a.getWidth() * a.getHeight());
}

// The BinaryData names below carry these resource numbers, so a layout that renumbers them stops
// the build here.
static_assert (Layout::meterStrip.resource == 14 && Layout::backgroundPicture.resource == 15,
               "the pictures below are read by number");

juce::Image embeddedBackground()
{
    return juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_15, BinaryData::temp_binary_data_15Size);
}

// What the meter's square shows at scale 1.0 when the needle strip's frame
// `frame` lies over the background.
juce::Image meterFrameOverBackground (int frame)
{
    // The needle strip is frameCount frames stacked vertically, frameHeight pixels each.
    const auto strip = juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_14, BinaryData::temp_binary_data_14Size);
    const auto area = Layout::gainReductionMeter;
    const auto frameHeight = Layout::meterStrip.frameHeight;

    juce::Image expected (juce::Image::ARGB, area.width, area.height, true);
    juce::Graphics g (expected);
    // Shifted by the meter's origin, so the part of the background under the meter lands at (0,
    // 0).
    g.drawImageAt (embeddedBackground(), -area.x, -area.y);
    // Scales frame number `frame` of the strip into the meter's area over that background.
    g.drawImage (strip, 0, 0, area.width, area.height, 0, frame * frameHeight, Layout::meterStrip.frameWidth, frameHeight);
    return expected;
}

int closestMeterFrame (const juce::Image& meterArea)
{
    // Stays -1 only if the strip has no frames.
    int best = -1;
    auto bestDifference = std::numeric_limits<double>::infinity();

    for (int frame = 0; frame < Layout::meterStrip.frameCount; ++frame)
    {
        const auto difference = meanDifference (meterArea, meterFrameOverBackground (frame));

        // Strictly less, so a tie keeps the lower frame.
        if (difference < bestDifference)
        {
            bestDifference = difference;
            best = frame;
        }
    }

    return best;
}
} // namespace

// Adds nothing to EditorWindowTest; it only gives the settings tests their own suite name.
class EditorSettingsTest : public EditorWindowTest {};

//==============================================================================
TEST_F (EditorWindowTest, OpensAtThreeQuartersScaleWithKnob1OverItsPicture)
{
    const auto editor = openEditor();

    // 825 x 333 is three quarters of 1100 x 444.
    EXPECT_EQ (editor->getWidth(), 825);
    EXPECT_EQ (editor->getHeight(), 333);

    const auto knob1 = windowRectangleOf (childNamed (*editor, "Knob1"));
    EXPECT_TRUE (nearlyEqual (knob1, juce::Rectangle<float>::leftTopRightBottom (195.0f, 72.75f, 331.5f, 204.0f)))
        << describe (knob1);
}

TEST_F (EditorWindowTest, EveryControlKeepsItsBaseRectangleScaledByTheWindowWidth)
{
    const auto editor = openEditor();
    const auto controls = placedControls (*editor);

    // All children but the corner resizer and the tooltip window are placed controls.
    EXPECT_EQ (controls.size(), std::size (Layout::allControls));
    // The two children that are not placed controls: this tooltip window and the corner resizer.
    EXPECT_EQ (childrenOfType<juce::TooltipWindow> (*editor).size(), 1u);
    EXPECT_EQ ((size_t) editor->getNumChildComponents(), controls.size() + 2);

    for (const auto width : { 825, 550, 1000, 1100, 1650, 2200 })
    {
        // Height from the base proportions by integer division, for example 550 * 444 / 1100 =
        // 222.
        editor->setSize (width, width * Layout::baseHeight / Layout::baseWidth);
        // 1100 is the width at ratio 1, so 825 gives 0.75 and 2200 gives 2.
        const auto ratio = (float) width / 1100.0f;

        for (const auto& c : controls)
        {
            // Bounds never change with the window width; all scaling must come from the transform.
            EXPECT_EQ (c.control->getBounds(), Layout::toRectangle (c.base)) << c.label << " at " << width;
            EXPECT_TRUE (c.control->isVisible()) << c.label;

            const auto actual = windowRectangleOf (*c.control);
            EXPECT_TRUE (nearlyEqual (actual, scaled (c.base, ratio)))
                << c.label << " at width " << width << ": " << describe (actual);
        }
    }
}

TEST_F (EditorWindowTest, ResizingByTheUserKeepsTheAspectRatioBetweenHalfAndOneAndAHalf)
{
    const auto editor = openEditor();

    // 3000 x 1200 is clamped to 1650 x 666 (ratio 1.5) and 100 x 40 to 550 x 222 (ratio 0.5).
    const struct { juce::Rectangle<int> asked; int width, height; } cases[] =
    {
        { { 0, 0, 3000, 1200 }, 1650, 666 },
        { { 0, 0, 1650, 666 },  1650, 666 },
        { { 0, 0, 100, 40 },    550, 222 },
        { { 0, 0, 1100, 444 },  1100, 444 },
    };

    for (const auto& c : cases)
    {
        editor->setBoundsConstrained (c.asked);
        EXPECT_EQ (editor->getWidth(), c.width) << c.asked.toString();
        EXPECT_EQ (editor->getHeight(), c.height) << c.asked.toString();
    }

    // A drag that changes only the height still ends on the picture's proportions.
    for (const auto height : { 300, 500 })
    {
        editor->setBoundsConstrained ({ 0, 0, 1100, height });
        // Only the proportions are checked, within 0.01 of 1100 / 444.
        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1100.0 / 444.0, 0.01) << height;
    }
}

TEST_F (EditorWindowTest, PaintsTheBackgroundPictureUnderTheControls)
{
    const auto editor = openEditor();
    // At ratio 1 the snapshot and the embedded picture have the same size, so pixels can be
    // compared one for one.
    editor->setSize (1100, 444);

    const auto shot = snapshotOf (*editor);
    const auto background = embeddedBackground();
    ASSERT_EQ (background.getBounds(), shot.getBounds());

    // The 18-pixel bottom-right square, where the resizer draws, is skipped.
    const auto resizerCorner = editor->getLocalBounds().removeFromBottom (18).removeFromRight (18);
    int differing = 0, compared = 0;

    for (int y = 0; y < shot.getHeight(); ++y)
    {
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            // At ratio 1 base rectangles are window pixels, so any pixel inside a control is
            // skipped.
            const auto underAControl = std::any_of (std::begin (Layout::allControls), std::end (Layout::allControls),
                                                    [x, y] (Layout::Rect r) { return Layout::toRectangle (r).contains (x, y); });

            if (underAControl || resizerCorner.contains (x, y))
                continue;

            ++compared;
            differing += shot.getPixelAt (x, y) != background.getPixelAt (x, y) ? 1 : 0;
        }
    }

    // At least half the window must be compared, so skipping cannot leave the check empty.
    EXPECT_GT (compared, 1100 * 444 / 2);
    EXPECT_EQ (differing, 0);
}

//==============================================================================
TEST_F (EditorSettingsTest, SizeIsRememberedInTheUsersConfigFolder)
{
    ASSERT_FALSE (settingsFile().exists());
    // Records whether these system paths existed, so the test can show it created neither.
    const auto varFiles = { juce::File ("/var/.QuillonV2"), juce::File ("/var/.config/QuillonV2") };
    std::vector<bool> existedBefore;

    for (const auto& f : varFiles)
        existedBefore.push_back (f.exists());

    {
        const auto editor = openEditor();
        // Leaving the scope destroys the editor; the ratio must be stored by then.
        editor->setSize (1650, 666);
    }

    // 1650 / 1100 = 1.5.
    EXPECT_EQ (storedSizeRatio(), std::optional<double> (1.5));

    const auto reopened = openEditor();
    EXPECT_EQ (reopened->getWidth(), 1650);
    EXPECT_EQ (reopened->getHeight(), 666);

    EXPECT_FALSE (home.folder.getChildFile (".QuillonV2").exists()) << "JUCE's default per-user folder";

    size_t i = 0;
    for (const auto& f : varFiles)
        EXPECT_EQ (f.exists(), existedBefore[i++]) << f.getFullPathName();
}

TEST_F (EditorSettingsTest, StoresTheSinglePrecisionRatioOfTheWidth)
{
    {
        const auto editor = openEditor();
        editor->setSize (1000, 404);
    }

    // The ratio is worked out in float and then widened, and it is stored exactly as that value.
    const auto expected = (double) (1000.0f / 1100.0f);
    // The two values must differ, or the check could not tell single precision from double.
    ASSERT_NE (expected, 1000.0 / 1100.0);
    EXPECT_EQ (storedSizeRatio(), std::optional<double> (expected));
}

TEST_F (EditorSettingsTest, OpensAtTheStoredRatioOrAtThreeQuartersWhenItIsUnusable)
{
    // As the cases show, 0.5 and 4 open as stored, while 0, -1, 4.01, 5, non-numbers, infinity and
    // 1e308 open at 825 x 333.
    const struct { const char* stored; int width, height; } cases[] =
    {
        { "2.0",   2200, 888 },    // outside the resizing limits, but as stored
        { "0.5",   550,  222 },
        { "1.2",   1320, 533 },    // rounded: the height a 1320 wide window has
        { "4",     4400, 1776 },
        { "NaN",   825,  333 },
        { "nan",   825,  333 },
        { "abc",   825,  333 },
        { "",      825,  333 },
        { "0",     825,  333 },
        { "-1",    825,  333 },
        { "5",     825,  333 },
        { "4.01",  825,  333 },
        { "inf",   825,  333 },
        { "1e308", 825,  333 },
    };

    for (const auto& c : cases)
    {
        // Rewritten before each opening, so whatever the previous editor stored on closing does
        // not matter.
        storeSizeRatioText (c.stored);
        const auto editor = openEditor();
        EXPECT_EQ (editor->getWidth(), c.width) << "stored \"" << c.stored << "\"";
        EXPECT_EQ (editor->getHeight(), c.height) << "stored \"" << c.stored << "\"";
    }
}

TEST_F (EditorSettingsTest, ASettingsFileThatIsNotXmlOpensAtThreeQuartersAndIsReplaced)
{
    settingsFile().getParentDirectory().createDirectory();
    // 21 bytes is the literal without its terminator: two control bytes and the 19 characters
    // after them.
    ASSERT_TRUE (settingsFile().replaceWithData ("\x01\x02not a settings file", 21));

    {
        const auto editor = openEditor();
        EXPECT_EQ (editor->getWidth(), 825);
        EXPECT_EQ (editor->getHeight(), 333);
    }

    // Closing writes valid settings holding the three-quarter ratio in place of the unreadable
    // file.
    EXPECT_EQ (storedSizeRatio(), std::optional<double> (0.75));
}

//==============================================================================
TEST_F (EditorWindowTest, MeterShowsTheNeedleFrameOfTheGainReduction)
{
    const auto editor = openEditor();
    // At 1100 x 444 the window is at scale 1.0, as meterFrameOverBackground draws.
    editor->setSize (1100, 444);

    const struct { const char* what; float value; int frame; } cases[] =
    {
        { "rest value",          0.742f,                                           95 },
        { "no gain reduction",   GuipluginAudioProcessor::needlePositionFor (0.0f),   95 },
        { "3 dB",                GuipluginAudioProcessor::needlePositionFor (-3.0f),  58 },
        { "6 dB",                GuipluginAudioProcessor::needlePositionFor (-6.0f),  36 },
        { "10 dB",               GuipluginAudioProcessor::needlePositionFor (-10.0f), 20 },
    };

    for (const auto& c : cases)
    {
        // Set directly, with no audio; the snapshot below paints whatever value it reads.
        processor.gainReductionValue = c.value;
        const auto meterArea = snapshotOf (*editor).getClippedImage (Layout::toRectangle (Layout::gainReductionMeter));

        EXPECT_EQ (closestMeterFrame (meterArea), c.frame) << c.what;
        // Below 0.5 on a 0..255 scale demands a near-exact picture, not just the closest of the
        // frames.
        EXPECT_LT (meanDifference (meterArea, meterFrameOverBackground (c.frame)), 0.5) << c.what;
    }
}

//==============================================================================
TEST_F (EditorWindowTest, OpeningAndClosingWhileAudioRunsIsSafe)
{
    constexpr int blockSize = 256;
    // Prepared before the audio thread starts calling processBlock.
    processor.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // A fixed seed gives the same input on every run.
        juce::Random random (8);

        while (! stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        allFinite = false;

            ++blocks;
        }
    });

    for (int i = 0; i < 100; ++i)
    {
        // createEditorIfNeeded, unlike openEditor, makes the processor record this editor as its
        // active one.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // Some traffic through the attachments, the meter and the preset box.
        dragKnob (childNamed<juce::Slider> (*editor, "Knob2"), (float) (i % 7) * 10.0f - 30.0f);
        click (childNamed<juce::Button> (*editor, i % 2 == 0 ? "TypeB Button" : "TypeD Button"));
        snapshotOf (*editor);

        // As a host does before deleting the editor, so the processor forgets it; the
        // getActiveEditor check at the end depends on this.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Set before joining, or the audio loop would never end.
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (allFinite.load());
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    // The meter value must stay within [0, 1] after all that traffic.
    EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (processor.gainReductionValue.load(), 1.0f));
}

//==============================================================================
TEST_F (EditorSettingsTest, ReopeningGivesTheSameSizeBack)
{
    // Found: 1.26545 -> 1.26364 -> 1.26273 over three launches, a pixel lost each time.
    storeSizeRatioText ("1.26545");
    // The bounds the first launch opens with; every later launch must match them.
    juce::Rectangle<int> first;

    for (int launch = 0; launch < 4; ++launch)
    {
        const auto editor = openEditor();

        if (launch == 0)
            first = editor->getLocalBounds();

        EXPECT_EQ (editor->getLocalBounds(), first) << "launch " << launch;
    }

    // Any width the window was given comes back, with the height the window had.
    for (const auto width : { 1392, 1391, 1000, 1320, 777, 551, 1649 })
    {
        // Rounded as the window rounds it: 1392 * 444 / 1100 = 561.86 gives 562, while 1391 gives
        // 561.46, so 561.
        const auto height = juce::roundToInt (width * (double) Layout::baseHeight / (double) Layout::baseWidth);
        {
            const auto editor = openEditor();
            // Closing at the end of this scope stores the ratio for this width.
            editor->setSize (width, height);
        }

        // Three reopenings in a row, so a pixel lost on each round trip would show.
        for (int launch = 0; launch < 3; ++launch)
        {
            const auto editor = openEditor();
            EXPECT_EQ (editor->getWidth(), width) << "launch " << launch;
            EXPECT_EQ (editor->getHeight(), height) << "width " << width << ", launch " << launch;
        }
    }
}

TEST_F (EditorWindowTest, NeedleReturnsToRestWhenNoAudioComes)
{
    const auto editor = openEditor();
    editor->setSize (1100, 444);
    // Takes a new snapshot on every call.
    const auto meterArea = [&] { return snapshotOf (*editor).getClippedImage (Layout::toRectangle (Layout::gainReductionMeter)); };

    // Frame 95 is the rest frame, shown before any block has run.
    EXPECT_EQ (closestMeterFrame (meterArea()), 95) << "no audio has run yet";

    // The last block left 10 dB of reduction, then the audio thread stopped.
    processor.gainReductionValue = GuipluginAudioProcessor::needlePositionFor (-10.0f);
    ASSERT_EQ (closestMeterFrame (meterArea()), 20);

    // Only the message loop runs here, with no processBlock call, yet the needle must get back to
    // rest.
    runMessagesFor (400);
    EXPECT_EQ (closestMeterFrame (meterArea()), 95);
}

//==============================================================================
TEST_F (EditorSettingsTest, AStoredSizeBiggerThanTheScreenOpensFittedWithoutStoringIt)
{
    using Editor = GuipluginAudioProcessorEditor;
    // usableScreenArea is static and shared by every test, so it is put back even when an ASSERT
    // ends the test early.
    const juce::ScopeGuard restoreScreen { [previous = Editor::usableScreenArea] { Editor::usableScreenArea = previous; } };

    // Worked cases: 1100 * 1.26545 rounds to 1392 with height 562. Clamped to 800 wide, the height
    // becomes 800 * 444 / 1100 = 322.9, so 323. Limited to 300 high, the width becomes 300 * 1100
    // / 444 = 743.2, so 743. An empty screen keeps the stored size.
    const struct { const char* label; double ratio; juce::Rectangle<int> screen; int width, height; } cases[] =
    {
        { "unknown screen",         0.75,    {},                        825,  333 },
        { "fits",                   1.26545, { 0, 0, 1920, 1080 },      1392, 562 },
        { "800 x 600",              1.26545, { 0, 0, 800, 600 },        800,  323 },
        { "short and wide",         2.0,     { 0, 0, 2560, 300 },       743,  300 },
        { "panel at the top",       1.0,     { 0, 27, 1024, 741 },      1024, 413 },
        { "exactly the stored size", 1.0,    { 0, 0, 1100, 444 },       1100, 444 },
    };

    for (const auto& c : cases)
    {
        const auto size = Editor::sizeToOpenAt (c.ratio, c.screen);
        EXPECT_EQ (size, juce::Point<int> (c.width, c.height)) << c.label;
        // Fitting must keep the picture's proportions within 0.01.
        EXPECT_LE (std::abs (size.x / (double) size.y - 1100.0 / 444.0), 0.01) << c.label << ": the aspect ratio";
    }

    // Found: on an 800 x 600 screen the window opened far wider than the screen.
    Editor::usableScreenArea = [] { return juce::Rectangle<int> (0, 0, 800, 600); };
    // The same ratio that gives 1392 x 562 on a large enough screen.
    storeSizeRatioText ("1.26545");
    {
        const auto editor = openEditor();
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 323);
    }
    EXPECT_EQ (storedSizeRatio(), std::optional<double> (1.26545)) << "the user's size is kept for a bigger screen";

    // With room again, the stored ratio gives the full 1392 width back.
    Editor::usableScreenArea = [] { return juce::Rectangle<int> (0, 0, 1920, 1080); };
    const auto editor = openEditor();
    EXPECT_EQ (editor->getWidth(), 1392);
}

TEST_F (EditorSettingsTest, FittingInsideAWindowFrameShrinksWithoutStoringIt)
{
    // The Standalone window's frame leaves the editor less than the screen.
    storeSizeRatioText ("1.0");
    // A stored 1.0 opens at the base 1100 x 444.
    auto editor = openEditor();
    ASSERT_EQ (editor->getWidth(), 1100);

    const struct { const char* label; juce::Rectangle<int> area; int width, height; } cases[] =
    {
        { "room enough",   { 0, 0, 1920, 1080 }, 1100, 444 },
        { "too narrow",    { 4, 56, 792, 540 },  792,  320 },
        { "too short",     { 0, 0, 1000, 300 },  743,  300 },
        { "unknown",       {},                   743,  300 },
    };

    for (const auto& c : cases)
    {
        // Each case acts on the size the previous one left. "room enough" does not grow past the
        // stored size, and an empty area leaves 743 x 300 as it was.
        editor->fitInside (c.area);
        EXPECT_EQ (editor->getWidth(), c.width) << c.label;
        EXPECT_EQ (editor->getHeight(), c.height) << c.label;
    }

    // Destroying the editor writes its settings; the ratio it stores must still be 1.0, not the
    // fitted size.
    editor.reset();
    EXPECT_EQ (storedSizeRatio(), std::optional<double> (1.0)) << "the user's size is kept for a bigger screen";
}
