#include "EditorTestHelpers.h"

namespace
{
enum class Kind { pushButton, toggle };

struct ButtonCase
{
    juce::String name;
    Kind kind;
    int pictureWidth, pictureHeight;
    int width, height;
};

std::vector<ButtonCase> allButtonCases()
{
    std::vector<ButtonCase> cases;

    for (const auto& p : Layout::presetButtons)
        cases.push_back ({ p.componentName, Kind::pushButton, p.picture.getWidth(), p.picture.getHeight(),
                           p.bounds.width, p.bounds.height });

    for (const auto& p : Layout::switches)
        cases.push_back ({ p.componentName, Kind::toggle, p.picture.getWidth(), p.picture.getHeight(),
                           p.bounds.width, p.bounds.height });

    // Odd picture heights: frames of 3 rows, the last row belongs to neither.
    cases.push_back ({ "odd push button", Kind::pushButton, 5, 7, 5, 6 });
    cases.push_back ({ "odd switch", Kind::toggle, 5, 7, 5, 3 });
    cases.push_back ({ "odd switch, stretched", Kind::toggle, 5, 7, 23, 17 });
    return cases;
}

struct Rendered
{
    juce::Image image;
    juce::Rectangle<int> paintedArea;
};

// Renders the button in the given state; `active` means pressed for a push
// button and on for a switch.
Rendered render (const ButtonCase& c, bool active, juce::Button::ButtonState mouseState)
{
    std::unique_ptr<juce::Button> button;
    juce::Rectangle<int> paintedArea { 0, 0, c.width, c.height };

    if (c.kind == Kind::pushButton)
    {
        auto push = std::make_unique<RozizEdododoSimpleButton> (c.name);
        push->buttonImage = rowCodedPicture (c.pictureWidth, c.pictureHeight);
        paintedArea.setHeight (c.height / 2);
        button = std::move (push);
    }
    else
    {
        auto toggle = std::make_unique<Retrotogglebutton> (c.name);
        toggle->buttonImage = rowCodedPicture (c.pictureWidth, c.pictureHeight);
        toggle->setToggleState (active, juce::dontSendNotification);
        button = std::move (toggle);
    }

    button->setBounds (0, 0, c.width, c.height);

    if (c.kind == Kind::pushButton)
        button->setState (active ? juce::Button::buttonDown : mouseState);
    else
        button->setState (mouseState);

    return { snapshotOf (*button), paintedArea };
}

// Every painted pixel comes from the expected frame (and, drawn at its own
// size, from exactly the matching row); nothing is painted outside.
void expectFrameLanded (const ButtonCase& c, bool active, const Rendered& r)
{
    const auto frameHeight = c.pictureHeight / 2;
    const auto firstRow = active ? frameHeight : 0;
    const auto lastRow = firstRow + frameHeight - 1;
    const auto oneToOne = r.paintedArea.getWidth() == c.pictureWidth && r.paintedArea.getHeight() == frameHeight;

    int wrongPixels = 0;

    for (int y = 0; y < c.height; ++y)
    {
        for (int x = 0; x < c.width; ++x)
        {
            const auto pixel = r.image.getPixelAt (x, y);

            if (! r.paintedArea.contains (x, y))
            {
                wrongPixels += pixel.getAlpha() != 0 ? 1 : 0;
                continue;
            }

            // Stretching blends neighbouring rows of the frame (and softens the
            // far edges, where un-premultiplying may cost one step), so the code
            // may fall between two rows, but never reaches a row outside the
            // frame, which lies two steps away.
            const auto code = indexForColour (pixel);
            const auto good = oneToOne ? pixel.getAlpha() == 255 && code == 2 * (firstRow + y)
                                       : pixel.getAlpha() > 0 && code >= 2 * firstRow - 1 && code <= 2 * lastRow + 1;
            wrongPixels += good ? 0 : 1;
        }
    }

    EXPECT_EQ (wrongPixels, 0) << c.name << (active ? " active" : " idle");
}
} // namespace

TEST (ImageButtons, EachStateDrawsItsHalfOfThePicture)
{
    for (const auto& c : allButtonCases())
        for (const auto active : { false, true })
            expectFrameLanded (c, active, render (c, active, juce::Button::buttonNormal));
}

TEST (ImageButtons, HoveringChangesNothing)
{
    for (const auto& c : allButtonCases())
    {
        for (const auto active : { false, true })
        {
            const auto idle = render (c, active, juce::Button::buttonNormal).image;
            EXPECT_TRUE (sameImages (idle, render (c, active, juce::Button::buttonOver).image)) << c.name;

            // A switch shows its state, not the mouse button.
            if (c.kind == Kind::toggle)
            {
                EXPECT_TRUE (sameImages (idle, render (c, active, juce::Button::buttonDown).image)) << c.name;
            }
        }
    }
}

TEST (ImageButtons, WithoutAPictureDrawNothingButStillWork)
{
    RozizEdododoSimpleButton push ("Save Button");
    Retrotogglebutton toggle ("AttacK Button");
    int clicks = 0;
    push.onClick = [&] { ++clicks; };

    for (juce::Button* b : { static_cast<juce::Button*> (&push), static_cast<juce::Button*> (&toggle) })
    {
        b->setBounds (0, 0, 20, 20);
        b->setState (juce::Button::buttonDown);
        EXPECT_TRUE (sameImages (snapshotOf (*b), juce::Image (juce::Image::ARGB, 20, 20, true))) << b->getName();
        b->triggerClick();
    }

    pumpMessages();
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (push.getButtonText(), "Save Button");
    EXPECT_EQ (toggle.getName(), "AttacK Button");
}
