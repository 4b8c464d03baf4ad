#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include "BinaryData.h"
#include "editor/EditorLayout.h"
#include "Scales.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

// The numbers around the knobs and the meter's legends, measured in the embedded
// pictures: they must be readable at the size the editor opens at.
namespace
{
    // The editor opens at three quarters of its pictures' size; below 7 pixels of
    // cap height on screen a scale number has to be guessed at.
    constexpr float openingScale = 0.75f;
    constexpr float smallestCapHeightOnScreen = 7.0f;

    // WCAG 2's least contrast for text.
    constexpr double smallestContrast = 4.5;

    // The most a knob's picture may cover a label: the soft edge of its shadow.
    constexpr float mostCover = 0.3f;

    const Drawing::Typesetter& embeddedFont()
    {
        static const Drawing::Typesetter type { juce::Typeface::createSystemTypefaceFor (BinaryData::temp_binary_data_23,
                                                                                         (size_t) BinaryData::temp_binary_data_23Size) };
        return type;
    }

    const std::vector<Scales::Label>& labels()
    {
        static const auto all = Scales::all (embeddedFont());
        return all;
    }

    std::string describe (const Scales::Label& label)
    {
        return (label.owner + " \"" + label.text + "\"").toStdString();
    }

    // Every pixel the label's ink can touch.
    juce::Rectangle<int> inkBoundsOf (const Scales::Label& label)
    {
        return Scales::outlineOf (label, embeddedFont()).getBounds().expanded (label.weight * 0.5f).getSmallestIntegerContainer();
    }

    //==============================================================================
    struct Strip
    {
        int resource;
        const char* data;
        int size;
    };

    const Strip knobStrips[] =
    {
        { 0, BinaryData::temp_binary_data_0, BinaryData::temp_binary_data_0Size },
        { 1, BinaryData::temp_binary_data_1, BinaryData::temp_binary_data_1Size },
        { 2, BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size },
        { 3, BinaryData::temp_binary_data_3, BinaryData::temp_binary_data_3Size },
        { 4, BinaryData::temp_binary_data_4, BinaryData::temp_binary_data_4Size },
        { 5, BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size },
        { 6, BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size },
    };

    // What a knob's picture covers in any of its frames (each pixel's greatest
    // alpha), stretched over the knob's rectangle as the editor draws it.
    juce::Image footprintOf (const Layout::Placement& knob)
    {
        const auto strip = std::find_if (std::begin (knobStrips), std::end (knobStrips),
                                         [&] (const Strip& s) { return s.resource == knob.picture.resource; });

        if (strip == std::end (knobStrips))
            return {};

        const auto picture = juce::ImageFileFormat::loadFrom (strip->data, (size_t) strip->size);
        const auto& facts = knob.picture;
        juce::Image most (juce::Image::SingleChannel, facts.frameWidth, facts.frameHeight, true);
        {
            const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData target (most, juce::Image::BitmapData::readWrite);

            for (int frame = 0; frame < facts.frameCount; ++frame)
                for (int y = 0; y < facts.frameHeight; ++y)
                    for (int x = 0; x < facts.frameWidth; ++x)
                        *target.getPixelPointer (x, y) = std::max (*target.getPixelPointer (x, y),
                                                                   source.getPixelColour (x, frame * facts.frameHeight + y).getAlpha());
        }

        return most.rescaled (knob.bounds.width, knob.bounds.height);
    }

    const std::vector<std::pair<Layout::Placement, juce::Image>>& footprints()
    {
        static const auto all = []
        {
            std::vector<std::pair<Layout::Placement, juce::Image>> result;

            for (const auto& knob : Layout::knobs)
                result.push_back ({ knob, footprintOf (knob) });

            return result;
        }();

        return all;
    }

    // The strongest cover any knob's picture puts over an area of the background.
    float strongestCoverOver (juce::Rectangle<int> area, juce::String& coveringKnob)
    {
        float strongest = 0.0f;

        for (const auto& [knob, footprint] : footprints())
        {
            const auto bounds = Layout::toRectangle (knob.bounds);
            const auto overlap = area.getIntersection (bounds);

            for (int y = overlap.getY(); y < overlap.getBottom(); ++y)
            {
                for (int x = overlap.getX(); x < overlap.getRight(); ++x)
                {
                    const auto alpha = footprint.getPixelAt (x - bounds.getX(), y - bounds.getY()).getFloatAlpha();

                    if (alpha > strongest)
                    {
                        strongest = alpha;
                        coveringKnob = knob.componentName;
                    }
                }
            }
        }

        return strongest;
    }

    // The background as the editor shows it at its darkest: where a knob's shadow
    // reaches the print, as dark as in any frame.
    const juce::Image& backgroundAsShown()
    {
        static const auto image = []
        {
            auto picture = juce::ImageFileFormat::loadFrom (BinaryData::temp_binary_data_15,
                                                            (size_t) BinaryData::temp_binary_data_15Size);

            if (picture.isValid())
            {
                juce::Graphics g (picture);

                for (const auto& [knob, footprint] : footprints())
                {
                    g.setColour (juce::Colours::black);
                    g.drawImageAt (footprint, knob.bounds.x, knob.bounds.y, true);
                }
            }

            return picture;
        }();

        return image;
    }

    //==============================================================================
    // The shortest digit or capital as the embedded font sets the label (minus signs,
    // 'k' and lower case do not count): a scale is read by its smallest figure.
    float capHeightOf (const Scales::Label& label)
    {
        auto glyphs = embeddedFont().glyphs (label.text, label.capHeight, label.tracking);
        auto shortest = std::numeric_limits<float>::max();

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphs.getGlyph (i);
            const auto c = glyph.getCharacter();

            if (juce::CharacterFunctions::isDigit (c) || juce::CharacterFunctions::isUpperCase (c))
            {
                juce::Path outline;
                glyph.createPath (outline);
                shortest = std::min (shortest, outline.getBounds().getHeight());
            }
        }

        return shortest;
    }

    // WCAG 2's relative luminance of an sRGB colour.
    double luminanceOf (juce::Colour c)
    {
        auto linear = [] (juce::uint8 v)
        {
            const auto s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    }

    double median (std::vector<double> values)
    {
        if (values.empty())
            return std::nan ("");

        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        return *middle;
    }

    struct Print
    {
        double contrast;
        int inkedPixels;
    };

    // The label's ink rasterised where the background prints it: the pixels it
    // covers at least three quarters of show the ink, those it does not touch the
    // panel; the median of each, so that a tick or the print's shadow crossing the
    // box cannot decide.
    Print printOf (const Scales::Label& label)
    {
        const auto box = inkBoundsOf (label);
        auto outline = Scales::outlineOf (label, embeddedFont());
        outline.applyTransform (juce::AffineTransform::translation ((float) -box.getX(), (float) -box.getY()));

        juce::Image coverage (juce::Image::SingleChannel, box.getWidth(), box.getHeight(), true);
        {
            juce::Graphics g (coverage);
            g.setColour (juce::Colours::white);
            Scales::fillInk (g, outline, label.weight);
        }

        const juce::Image::BitmapData mask (coverage, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData picture (backgroundAsShown(), juce::Image::BitmapData::readOnly);
        std::vector<double> ink, panel;

        for (int y = 0; y < box.getHeight(); ++y)
        {
            for (int x = 0; x < box.getWidth(); ++x)
            {
                const auto covered = mask.getPixelColour (x, y).getAlpha();
                const auto luminance = luminanceOf (picture.getPixelColour (box.getX() + x, box.getY() + y));

                if (covered >= 192)
                    ink.push_back (luminance);
                else if (covered == 0)
                    panel.push_back (luminance);
            }
        }

        const auto a = median (ink), b = median (panel);
        return { (std::max (a, b) + 0.05) / (std::min (a, b) + 0.05), (int) ink.size() };
    }
}

//==============================================================================
TEST (ScaleLabels, AreReadableAtTheSizeTheEditorOpensAt)
{
    ASSERT_NE (nullptr, embeddedFont().typeface);
    ASSERT_TRUE (backgroundAsShown().isValid());
    ASSERT_GE (labels().size(), 40u) << "every knob's numbers and the meter's";

    std::pair<float, std::string> smallest { std::numeric_limits<float>::max(), {} };
    std::pair<double, std::string> lowest { std::numeric_limits<double>::max(), {} };

    for (const auto& label : labels())
    {
        const auto capHeight = capHeightOf (label);
        const auto print = printOf (label);

        EXPECT_GE (capHeight * openingScale, smallestCapHeightOnScreen) << describe (label) << ": cap height " << capHeight;

        // Hardly any inked pixels: strokes too thin to show the ink's colour, or
        // nothing printed where the label should be.
        EXPECT_GE (print.inkedPixels, 8) << describe (label);
        EXPECT_GE (print.contrast, smallestContrast) << describe (label);

        smallest = std::min (smallest, { capHeight, describe (label) });
        lowest = std::min (lowest, { print.contrast, describe (label) });
    }

    std::cout << "smallest cap height " << smallest.first << " (" << smallest.first * openingScale << " on screen) of "
              << smallest.second << "; lowest contrast " << lowest.first << ":1 of " << lowest.second << std::endl;
}

TEST (ScaleLabels, StayClearOfEveryControlCaptionAndOtherLabel)
{
    const auto& all = labels();

    // Switches sit in recesses 2 pixels wider than their rectangles; a label keeps
    // 2 pixels more from any picture that is opaque all over.
    const Layout::Rect opaqueControls[] =
    {
        Layout::presetBox, Layout::previousPresetButton, Layout::nextPresetButton, Layout::saveButton, Layout::deleteButton,
        Layout::attackButton, Layout::powerButton, Layout::phaseButton,
        Layout::typeAButton, Layout::typeBButton, Layout::typeCButton, Layout::typeDButton, Layout::oversamplingBox
    };

    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto& label = all[i];
        const auto box = inkBoundsOf (label);

        EXPECT_TRUE (Layout::toRectangle (Layout::background).contains (box)) << describe (label);

        // The meter's numbers are printed under its needle, clipped to its face.
        if (label.owner == "meter")
            EXPECT_TRUE (Scales::meterFace().reduced (1.0f).contains (box.toFloat())) << describe (label) << " leaves the face";
        else
            EXPECT_FALSE (box.intersects (Layout::toRectangle (Layout::gainReductionMeter))) << describe (label);

        juce::String knob;
        EXPECT_LE (strongestCoverOver (box, knob), mostCover) << describe (label) << " is under " << knob;

        for (const auto& control : opaqueControls)
        {
            EXPECT_FALSE (box.expanded (2).intersects (Layout::toRectangle (control).expanded (2)))
                << describe (label) << " reaches the control at " << control.x << ", " << control.y;
        }

        for (const auto& caption : Layout::captions)
            EXPECT_FALSE (box.intersects (Layout::toRectangle (caption.area))) << describe (label) << " reaches the caption " << caption.text;

        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_FALSE (box.expanded (1).intersects (inkBoundsOf (all[j]))) << describe (label) << " touches " << describe (all[j]);
    }
}
