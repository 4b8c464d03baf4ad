/*
 * Checks the embedded pictures and font against a table written here. It reads each PNG header,
 * decodes each image and compares the table with the editor layout's own description. Strips of
 * 129 frames and two-state pictures are checked for differing frames and for transparent corners
 * or opaque controls. The background is checked where captions, knobs and the meter sit, and the
 * font must have an outline for each visible letter of the preset text. Decoded images are kept in
 * one static cache shared by every test, and the parameterised suites take their rows from the
 * table.
 */
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include "BinaryData.h"
#include "editor/EditorLayout.h"

#include <map>

namespace
{
    //==============================================================================
    // The resource table the editor is written against, stated independently of
    // EditorLayout.h so that a wrong header cannot hide a wrong picture.
    struct Listed
    {
        const char* name;
        const char* data;
        int size;
        int width, height, frames;
    };

    // Fills the first three members of a row. QUILLON_RESOURCE (0) gives "temp_binary_data_0",
    // BinaryData::temp_binary_data_0 and BinaryData::temp_binary_data_0Size; each row then adds
    // width, height and frame count.
    #define QUILLON_RESOURCE(n) "temp_binary_data_" #n, BinaryData::temp_binary_data_##n, BinaryData::temp_binary_data_##n##Size

    // The height is the whole picture, so a strip's frame height is height / frames; for example
    // 22575 / 129 = 175.
    const Listed pictures[] =
    {
        { QUILLON_RESOURCE (0),  182, 22575, 129 },
        { QUILLON_RESOURCE (1),  180, 23091, 129 },
        { QUILLON_RESOURCE (2),   79,  9933, 129 },
        { QUILLON_RESOURCE (3),   80, 10449, 129 },
        { QUILLON_RESOURCE (4),   80, 10191, 129 },
        { QUILLON_RESOURCE (5),   80, 10062, 129 },
        { QUILLON_RESOURCE (6),   53,  6966, 129 },
        { QUILLON_RESOURCE (8),   16,    32,   2 },
        { QUILLON_RESOURCE (10),  16,    32,   2 },
        { QUILLON_RESOURCE (11),  16,    32,   2 },
        { QUILLON_RESOURCE (12),  16,    32,   2 },
        { QUILLON_RESOURCE (13),  50,    52,   2 },
        { QUILLON_RESOURCE (14),  56,  7224, 129 },
        { QUILLON_RESOURCE (15), 1100,  444,   1 },
        { QUILLON_RESOURCE (17),  30,    38,   2 },
        { QUILLON_RESOURCE (18),  68,    76,   2 },
        { QUILLON_RESOURCE (19),  60,   118,   2 },
        { QUILLON_RESOURCE (20),  61,   122,   2 },
        { QUILLON_RESOURCE (21),  62,   124,   2 },
        { QUILLON_RESOURCE (22),  62,   122,   2 },
    };

    // Has zero dimensions and frame count. listed returns it for any number that matches no
    // picture.
    const Listed font { QUILLON_RESOURCE (23), 0, 0, 0 };

    // Readable test parameters in failure messages and test lists.
    [[maybe_unused]] void PrintTo (const Listed& p, std::ostream* os)   { *os << p.name; }

    #undef QUILLON_RESOURCE

    // Finds a row by comparing names one by one. An unmatched number yields the font row, with
    // zero width, height and frames.
    const Listed& listed (int resource)
    {
        const auto name = "temp_binary_data_" + juce::String (resource);

        for (const auto& p : pictures)
            if (name == p.name)
                return p;

        return font;
    }

    // 129 selects the film strips and 2 the two-state pictures.
    std::vector<Listed> withFrames (int frames)
    {
        std::vector<Listed> result;

        for (const auto& p : pictures)
            if (p.frames == frames)
                result.push_back (p);

        return result;
    }

    // Strips are large; each is decoded once for the whole run.
    const juce::Image& decoded (const Listed& p)
    {
        static std::map<std::string, juce::Image> cache;
        // On the first lookup, operator[] inserts an empty image. If decoding fails it stays null,
        // and the next call tries again.
        auto& image = cache[p.name];

        if (image.isNull())
            image = juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size);

        return image;
    }

    juce::Image frameOf (const Listed& p, int index)
    {
        // Integer division; for a strip 22575 pixels high, each frame is 175 pixels, and frame 128
        // starts at y = 22400.
        const auto frameHeight = p.height / p.frames;
        return decoded (p).getClippedImage ({ 0, index * frameHeight, p.width, frameHeight });
    }

    // Pixels whose colour or alpha differ by more than a trace.
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        int count = 0;

        // Only the area the two images share is compared.
        for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
        {
            for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
            {
                const auto ca = da.getPixelColour (x, y), cb = db.getPixelColour (x, y);
                const auto delta = std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen())
                                 + std::abs (ca.getBlue() - cb.getBlue()) + std::abs (ca.getAlpha() - cb.getAlpha());
                // The delta ranges from 0 to 1020. Four channels each 6 apart sum to 24 and do not
                // count; each 7 apart sum to 28 and do.
                count += delta > 24 ? 1 : 0;
            }
        }

        return count;
    }

    int opaquePixels (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += data.getPixelColour (x, y).getAlpha() > 128 ? 1 : 0;

        return count;
    }

    std::string testName (const juce::String& text)
    {
        // Test parameter names may hold only letters, digits and underscores, so "Dry/Wet" becomes
        // "DryWet".
        return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_").toStdString();
    }

    std::string nameOf (const testing::TestParamInfo<Listed>& info)
    {
        return info.param.name;
    }

    // Big-endian 32-bit field of the PNG header.
    juce::uint32 bigEndian (const char* data, int offset)
    {
        return juce::ByteOrder::bigEndianInt (data + offset);
    }
}

namespace Layout
{
    // Sits in Layout so argument-dependent lookup finds it for Layout::Caption parameters.
    [[maybe_unused]] static void PrintTo (const Caption& c, std::ostream* os)   { *os << '"' << c.text << '"'; }
}

//==============================================================================
class EveryPicture : public testing::TestWithParam<Listed> {};

TEST_P (EveryPicture, IsAn8BitRgbaPngOfItsListedSize)
{
    const auto& p = GetParam();
    // A signature (8), chunk length (4), "IHDR" (4), its 13 data bytes and CRC (4) make 33 bytes,
    // enough for every offset read below.
    ASSERT_GT (p.size, 33);

    // Signature, then the IHDR chunk: width, height, bit depth 8, colour type 6 (RGBA).
    EXPECT_EQ (0, std::memcmp (p.data, "\x89PNG\r\n\x1a\n", 8));
    // The chunk type follows the 8-byte signature and the 4-byte chunk length. Width, height, bit
    // depth and colour type follow at offsets 16, 20, 24 and 25.
    EXPECT_EQ (0, std::memcmp (p.data + 12, "IHDR", 4));
    EXPECT_EQ ((juce::uint32) p.width, bigEndian (p.data, 16));
    EXPECT_EQ ((juce::uint32) p.height, bigEndian (p.data, 20));
    EXPECT_EQ (8, (int) (unsigned char) p.data[24]);
    EXPECT_EQ (6, (int) (unsigned char) p.data[25]);
}

TEST_P (EveryPicture, DecodesToItsListedSizeWithAlpha)
{
    const auto& p = GetParam();
    const auto& image = decoded (p);

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (p.width, image.getWidth());
    EXPECT_EQ (p.height, image.getHeight());
    EXPECT_EQ (juce::Image::ARGB, image.getFormat());
    EXPECT_TRUE (image.hasAlphaChannel());
}

TEST_P (EveryPicture, IsDescribedTheSameWayByTheEditorLayout)
{
    const auto& p = GetParam();
    const Layout::Picture* facts = nullptr;

    // Maps each layout picture's resource number to a name through the table. A match found later
    // replaces an earlier one, and none leaves facts null.
    for (const auto& candidate : Layout::allPictures)
        if (std::string (listed (candidate.resource).name) == p.name)
            facts = &candidate;

    ASSERT_NE (nullptr, facts);
    EXPECT_EQ (p.width, facts->getWidth());
    EXPECT_EQ (p.height, facts->getHeight());
    EXPECT_EQ (p.frames, facts->frameCount);
}

INSTANTIATE_TEST_SUITE_P (Resources, EveryPicture, testing::ValuesIn (pictures), nameOf);

//==============================================================================
class FilmStrip : public testing::TestWithParam<Listed> {};

TEST_P (FilmStrip, HoldsExactly129EqualFrames)
{
    const auto& p = GetParam();
    const auto& image = decoded (p);

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (0, image.getHeight() % 129);
    // The decoded height must divide by 129 and equal the listed height rounded down to a multiple
    // of 129.
    EXPECT_EQ (p.height / 129 * 129, image.getHeight());
}

TEST_P (FilmStrip, FirstAndLastFramesDiffer)
{
    const auto& p = GetParam();
    EXPECT_GT (differingPixels (frameOf (p, 0), frameOf (p, 128)), 20);
}

TEST_P (FilmStrip, EveryFrameDiffersFromTheNext)
{
    // The moving part advances on every one of the 128 steps.
    const auto& p = GetParam();

    // 128 adjacent pairs, from frames 0–1 to frames 127–128.
    for (int i = 0; i < 128; ++i)
        EXPECT_GT (differingPixels (frameOf (p, i), frameOf (p, i + 1)), 0) << "frames " << i << " and " << i + 1;
}

TEST_P (FilmStrip, LeavesItsCornersTransparentForThePrintedScale)
{
    const auto& p = GetParam();
    const auto frameHeight = p.height / p.frames;

    // Samples frames 0, 16, … 128, nine in all. In each, the 3×3 block at every corner must have
    // alpha exactly 0.
    for (int i = 0; i < 129; i += 16)
    {
        const auto frame = frameOf (p, i);
        const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readOnly);

        for (const auto& corner : { juce::Point<int> (0, 0), { p.width - 3, 0 }, { 0, frameHeight - 3 }, { p.width - 3, frameHeight - 3 } })
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    EXPECT_EQ (0, data.getPixelColour (corner.x + dx, corner.y + dy).getAlpha())
                        << "frame " << i << " at " << corner.x + dx << ", " << corner.y + dy;
    }
}

INSTANTIATE_TEST_SUITE_P (Resources, FilmStrip, testing::ValuesIn (withFrames (129)), nameOf);

//==============================================================================
class TwoStatePicture : public testing::TestWithParam<Listed> {};

TEST_P (TwoStatePicture, UpperAndLowerHalvesDiffer)
{
    const auto& p = GetParam();
    const auto half = p.height / 2;
    const auto differing = differingPixels (frameOf (p, 0), frameOf (p, 1));

    // Needs more than 2 % of a state's area to differ: for a 16×32 picture, 16 × 16 / 50 = 5, so
    // at least 6 pixels.
    EXPECT_GT (differing, p.width * half / 50) << "the two states look alike";
}

TEST_P (TwoStatePicture, BothHalvesShowTheControl)
{
    const auto& p = GetParam();
    // Each state must be more than half opaque.
    const auto area = p.width * (p.height / 2);

    EXPECT_GT (opaquePixels (frameOf (p, 0)), area / 2);
    EXPECT_GT (opaquePixels (frameOf (p, 1)), area / 2);
}

INSTANTIATE_TEST_SUITE_P (Resources, TwoStatePicture, testing::ValuesIn (withFrames (2)), nameOf);

//==============================================================================
// The meter strip shows frame round(value * 128); the processor's rest value and
// 1, 3, 6, 10 and 20 dB of reduction land on these frames.
TEST (GainReductionMeter, NeedleMovesRightAsTheFrameRises)
{
    const auto& strip = listed (Layout::meterStrip.resource);
    const int frames[] = { 5, 20, 36, 58, 81, 95 };
    double previousX = -1.0;

    for (auto index : frames)
    {
        // Alpha-weighted centre of the needle, above the pivot cap.
        const auto frame = frameOf (strip, index);
        const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readOnly);
        double sum = 0.0, weighted = 0.0;

        // Only the top 40 rows are weighed.
        for (int y = 0; y < 40; ++y)
        {
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                const auto alpha = data.getPixelColour (x, y).getFloatAlpha();
                sum += alpha;
                weighted += (double) alpha * (double) x;
            }
        }

        ASSERT_GT (sum, 5.0) << "no needle in frame " << index;
        const auto x = weighted / sum;
        // Each listed frame's needle centre must lie at least one pixel to the right of the one
        // before.
        EXPECT_GT (x, previousX + 1.0) << "frame " << index;
        previousX = x;
    }
}

//==============================================================================
namespace
{
    const auto& backgroundImage()
    {
        return decoded (listed (Layout::backgroundPicture.resource));
    }

    float luminance (juce::Colour c)
    {
        // Weights red, green and blue 0.30, 0.59 and 0.11 on the 0–255 scale, so white is about
        // 255.
        return 0.30f * (float) c.getRed() + 0.59f * (float) c.getGreen() + 0.11f * (float) c.getBlue();
    }

    int pixelsBrighterThan (Layout::Rect area, float level)
    {
        const juce::Image::BitmapData data (backgroundImage(), juce::Image::BitmapData::readOnly);
        int count = 0;

        for (int y = area.y; y < area.getBottom(); ++y)
            for (int x = area.x; x < area.getRight(); ++x)
                count += luminance (data.getPixelColour (x, y)) > level ? 1 : 0;

        return count;
    }

    std::string captionName (const testing::TestParamInfo<Layout::Caption>& info)
    {
        return testName (info.param.text);
    }
}

class Caption : public testing::TestWithParam<Layout::Caption> {};

TEST_P (Caption, IsPrintedInsideItsArea)
{
    // Light print on the dark plate.
    EXPECT_GT (pixelsBrighterThan (GetParam().area, 140.0f), 12);
}

TEST_P (Caption, StaysClearOfEveryControlAndOtherCaptions)
{
    const auto& caption = GetParam();
    EXPECT_TRUE (Layout::background.contains (caption.area));

    for (const auto& control : Layout::allControls)
        EXPECT_FALSE (caption.area.intersects (control))
            << "overlaps the control at " << control.x << ", " << control.y;

    for (const auto& other : Layout::captions)
    {
        // Captions are told apart by text, so two captions with the same text would not be checked
        // against each other.
        if (std::string (other.text) != caption.text)
        {
            EXPECT_FALSE (caption.area.intersects (other.area)) << "overlaps " << other.text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Background, Caption, testing::ValuesIn (Layout::captions), captionName);

TEST (Background, IsOpaqueEverywhere)
{
    const auto& image = backgroundImage();
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int translucent = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            translucent += data.getPixelColour (x, y).getAlpha() < 255 ? 1 : 0;

    // Every background pixel must have alpha 255.
    EXPECT_EQ (0, translucent);
}

TEST (Background, IsPlainPlateWhereEachKnobSits)
{
    // The knob pictures cover their centres; nothing printed may hide underneath.
    for (const auto& knob : Layout::knobs)
    {
        const auto r = knob.bounds;
        // The middle third of the knob's bounds; a 60×60 knob at (100, 100) gives (120, 120, 20,
        // 20).
        const auto inset = Layout::Rect { r.x + r.width / 3, r.y + r.height / 3, r.width / 3, r.height / 3 };
        EXPECT_EQ (0, pixelsBrighterThan (inset, 90.0f)) << knob.componentName;
    }
}

TEST (Background, ShowsTheMeterDialBehindTheNeedle)
{
    // A lit face with dark print, where the transparent needle strip is drawn.
    const auto meter = Layout::gainReductionMeter;
    EXPECT_GT (pixelsBrighterThan (meter, 170.0f), meter.width * meter.height / 2);
    // At least 40 pixels must be at or below 80, which is the dark print on the face.
    EXPECT_LT (pixelsBrighterThan (meter, 80.0f), meter.width * meter.height - 40);
}

//==============================================================================
TEST (PresetFont, IsATrueTypeFontWithGlyphsForThePresetText)
{
    ASSERT_GT (font.size, 1000);
    // 0x00010000 is the version number that opens a TrueType font file.
    EXPECT_EQ (0x00010000u, bigEndian (font.data, 0));

    const auto typeface = juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
    ASSERT_NE (nullptr, typeface);

    const juce::String text ("No Preset Selected");
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (typeface).withHeight (20.0f), text, 0.0f, 0.0f);

    // One glyph per character, spaces included.
    ASSERT_EQ (text.length(), glyphs.getNumGlyphs());
    EXPECT_FALSE (glyphs.getBoundingBox (0, -1, false).isEmpty());

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);

        // Spaces have no outline, so they are skipped.
        if (glyph.isWhitespace())
            continue;

        juce::Path outline;
        glyph.createPath (outline);
        EXPECT_FALSE (outline.getBounds().isEmpty()) << "no outline for '" << text.substring (i, i + 1) << "'";
    }
}
