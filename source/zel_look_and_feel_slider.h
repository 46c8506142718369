#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a rotary knob as one frame of a vertical film strip, chosen by the knob's value.
class LookAndFeelSlider : public juce::LookAndFeel_V4
{
public:
    LookAndFeelSlider();
    ~LookAndFeelSlider() override;

    // The strip's frames are square, stacked top (minimum) to bottom (maximum).
    void setFilmStrip (const juce::Image& strip);

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

private:
    juce::Image filmStrip;
    int numFrames = 0;
    int frameWidth = 0;
    int frameHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelSlider)
};

// The main page's look-and-feel; carries the embedded interface typeface.
class CustomFontLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomFontLookAndFeel();
    ~CustomFontLookAndFeel() override;

    // A font on the embedded typeface at height 14; callers set their own height.
    static juce::Font getCustomFont();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomFontLookAndFeel)
};
