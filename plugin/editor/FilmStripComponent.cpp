#include "FilmStripComponent.h"

#include <cmath>

FilmStripComponent::FilmStripComponent (std::atomic<float>& valueToShow, float opacityToUse)
    : value (valueToShow),
      opacity (opacityToUse)
{
}

FilmStripComponent::~FilmStripComponent()
{
    stopTimer();
}

int FilmStripComponent::getFrameIndex() const noexcept
{
    if (frameCount <= 0 || filmStrip.isNull())
        return -1;

    // The audio thread may publish anything; clamp before rounding so that even
    // NaN or huge values pick a frame inside the strip.
    auto v = value.load();

    if (std::isnan (v))
        v = 0.0f;

    v = juce::jlimit (0.0f, 1.0f, v);

    return juce::jlimit (0, frameCount - 1, juce::roundToInt ((float) (frameCount - 1) * v));
}

void FilmStripComponent::paint (juce::Graphics& g)
{
    g.setOpacity (opacity);

    const auto index = getFrameIndex();

    if (index < 0)
        return;

    const auto frameHeight = filmStrip.getHeight() / frameCount;

    if (frameHeight <= 0)
        return;

    g.drawImage (filmStrip,
                 0, 0, getWidth(), getHeight(),
                 0, index * frameHeight, filmStrip.getWidth(), frameHeight);
}

void FilmStripComponent::timerCallback()
{
    repaint();
}
