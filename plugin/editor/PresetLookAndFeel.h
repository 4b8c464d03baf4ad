#pragma once

#include <JuceHeader.h>

// The drop-down boxes and their popups: black panels, antique-white rows, all
// in the embedded preset font.
class PresetLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PresetLookAndFeel();
    ~PresetLookAndFeel() override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColourToUse) override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    static constexpr float presetFontHeight = 20.0f;
    static constexpr int iconColumnWidth = 40;

    float cornerSize = 0.0f;

private:
    // Made once from the embedded font data; every box and row shares it.
    juce::Typeface::Ptr presetTypeface;
    juce::Font presetFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLookAndFeel)
};
