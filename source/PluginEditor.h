/*
 * Declares the editor page, a fixed 800 by 178 pixel area with seven knobs tied to the processor's
 * parameter state through slider and button attachments. The processor owns the read-out labels
 * and the bypass button, and passes them in as raw pointers together with the run-time record,
 * settings and meter. The page only positions and listens to them. As a slider, button and
 * combo-box listener, the component handles the events of the controls it shows.
 */
#pragma once

#include "Listener.h"
#include "zel_call_home.h"
#include "zel_look_and_feel_slider.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;
class GlobalData;
class Settings;
class RoundMeter;

// The window's lower part: background, seven film-strip knobs, and the processor's
// read-outs, bypass button and level meter, which it places but never owns.
class PluginEditor : public juce::Component,
                     public juce::Slider::Listener,
                     public juce::Button::Listener,
                     public juce::ComboBox::Listener
{
public:
    // The labels arrive in the order input, density, pre-delay, size, decay, mix, output, which
    // differs from the order of the slider members, and swapping two of these pointers still
    // compiles.
    PluginEditor (PluginProcessor& processor, GlobalData* globalData, Settings* settings, RoundMeter* roundMeter,
                  juce::Label* inputLabel, juce::Label* densityLabel, juce::Label* preDelayLabel,
                  juce::Label* sizeLabel, juce::Label* decayLabel, juce::Label* mixLabel,
                  juce::Label* outputLabel, juce::DrawableButton* bypassButton);
    ~PluginEditor() override;

    void changeToNebelgrund();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    static constexpr int pageWidth = 800;
    static constexpr int pageHeight = 178;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    std::unique_ptr<juce::Slider> createKnob (std::unique_ptr<SliderAttachment>& attachment, const char* parameterId);
    static void setReadoutFont (juce::Label& readout);

    PluginProcessor& processor;
    GlobalData* globalData;
    Settings* settings;
    RoundMeter* roundMeter;

    // One strip look-and-feel for all knobs; deleted explicitly once the knobs are gone.
    LookAndFeelSlider* lookAndFeelSlider = nullptr;

    std::unique_ptr<juce::Slider> inputSlider, preDelaySlider, sizeSlider, densitySlider, decaySlider, mixSlider,
        outputSlider;
    // These are declared after the sliders, so each attachment is destroyed before the slider it
    // is bound to.
    std::unique_ptr<SliderAttachment> inputAttachment, preDelayAttachment, sizeAttachment, densityAttachment,
        decayAttachment, mixAttachment, outputAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    std::unique_ptr<PluginMouseListener> mouseListener;

    // These are not owned: the processor holds these labels and the button, and the page only
    // places them and reacts to them.
    juce::Label* inputLabel;
    juce::Label* densityLabel;
    juce::Label* preDelayLabel;
    juce::Label* sizeLabel;
    juce::Label* decayLabel;
    juce::Label* mixLabel;
    juce::Label* outputLabel;
    juce::DrawableButton* bypassButton;

    std::unique_ptr<CallHome> callHome;
    std::unique_ptr<juce::Drawable> background;
    juce::Image knobImage;
    CustomFontLookAndFeel customFontLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
