/*
 * Picks one frame of a vertical film strip from a knob's value and draws it stretched over the
 * slider's bounds, and builds the embedded interface font. setFilmStrip must succeed before
 * drawRotarySlider draws anything; until then, or after a bad strip, knobs stay blank.
 */
#include "zel_look_and_feel_slider.h"

#include <BinaryData.h>

LookAndFeelSlider::LookAndFeelSlider() = default;
LookAndFeelSlider::~LookAndFeelSlider() = default;

void LookAndFeelSlider::setFilmStrip (const juce::Image& strip)
{
    // A strip wider than tall holds no whole frame; treat it like one that failed to decode.
    if (! strip.isValid() || strip.getHeight() < strip.getWidth())
    {
        filmStrip = {};
        numFrames = 0;
        return;
    }

    // Integer division drops any partial frame: a 64 by 650 strip gives 10 frames, and frameHeight
    // becomes 65, so the leftover rows are spread over the frames.
    numFrames = strip.getHeight() / strip.getWidth();
    filmStrip = strip;
    frameHeight = strip.getHeight() / numFrames;
    frameWidth = strip.getWidth();
}

void LookAndFeelSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                          float, float, float, juce::Slider& slider)
{
    if (filmStrip.isNull())
        return;

    // The frame follows the value linearly, whatever skew the slider's own position has.
    const auto value = (float) slider.getValue();
    const auto minimum = (float) slider.getMinimum();
    const auto maximum = (float) slider.getMaximum();
    // For a 0 to 10 knob at 2.5 this gives 0.25.
    const auto proportion = (value - minimum) / (maximum - minimum);

    // Truncation means the last frame shows only at the maximum: 10 frames at 0.25 give frame 2,
    // and 1.0 gives frame 9.
    const auto frame = (int) ((float) (numFrames - 1) * proportion);
    // Frame 2 of 65-pixel frames starts at row 130.
    const auto sourceY = (int) ((float) frameHeight * (float) frame);

    // The frame is drawn at 0, 0 over the full width and height, ignoring the x and y passed in.
    g.drawImage (filmStrip, 0, 0, width, height, 0, sourceY, frameWidth, frameHeight, false);
}

CustomFontLookAndFeel::CustomFontLookAndFeel() = default;
CustomFontLookAndFeel::~CustomFontLookAndFeel() = default;

juce::Font CustomFontLookAndFeel::getCustomFont()
{
    // A function-local static, so the typeface is created once on the first call and shared by
    // every later font.
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::ZazoradiRegular_ttf,
                                                 (size_t) BinaryData::ZazoradiRegular_ttfSize);
    juce::Font font (typeface);
    font.setHeight (14.0f);
    return font;
}
