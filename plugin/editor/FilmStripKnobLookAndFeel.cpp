/*
 * Paints rotary sliders from a vertical film strip decoded from memory at construction.
 * drawRotarySlider turns the slider's value and range into a frame index through frameForValue,
 * then scales that frame from the strip into the slider's bounds.
 */
#include "FilmStripKnobLookAndFeel.h"

#include <cmath>

FilmStripKnobLookAndFeel::FilmStripKnobLookAndFeel (const void* stripData, int stripSize,
                                                    int frameWidthToUse, int frameHeightToUse,
                                                    Mapping mappingToUse)
    : filmStrip (juce::ImageCache::getFromMemory (stripData, stripSize)),
      stripFrameWidth (frameWidthToUse),
      stripFrameHeight (frameHeightToUse),
      mapping (mappingToUse)
{
}

FilmStripKnobLookAndFeel::~FilmStripKnobLookAndFeel() = default;

int FilmStripKnobLookAndFeel::frameForValue (double value, double minimum, double maximum, Mapping mappingToUse) noexcept
{
    constexpr auto lastFrame = frameCount - 1;
    const auto span = maximum - minimum;

    // A zero, negative or NaN span ends here and shows frame 0.
    if (! (span > 0.0))
        return 0;

    auto proportion = (value - minimum) / span;

    if (std::isnan (proportion))
        return 0;

    proportion = juce::jlimit (0.0, 1.0, proportion);

    // The exponent is defined only where twice the minimum lies inside the
    // range; other ranges fall back to the linear mapping.
    if (mappingToUse == Mapping::skewed && minimum > 0.0 && 2.0 * minimum < maximum)
    {
        constexpr double logOfOneFifth = -1.6094379124341003;
        // For example, a minimum of 20 and a maximum of 20020 give 0.001 as minimum/span and an
        // exponent near 0.233, so the middle of the range shows 0.85 of the strip.
        const auto exponent = (float) (logOfOneFifth / std::log (minimum / span));
        proportion = std::pow (proportion, (double) exponent);
    }

    // Rounding up means any value above the minimum shows at least frame 1.
    return juce::jlimit (0, lastFrame, (int) std::ceil (proportion * lastFrame));
}

void FilmStripKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float, float, float, juce::Slider& slider)
{
    if (filmStrip.isNull())
        return;

    const auto frame = frameForValue (slider.getValue(), slider.getMinimum(), slider.getMaximum(), mapping);

    // Source rows start at the frame index times the frame height that was given to the
    // constructor.
    g.drawImage (filmStrip,
                 x, y, width, height,
                 0, frame * stripFrameHeight, stripFrameWidth, stripFrameHeight);
}
