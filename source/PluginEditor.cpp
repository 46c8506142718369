/*
 * Builds the plug-in page at a fixed logical size. The page holds a background image and seven
 * rotary knobs that it creates and attaches to the processor's parameter state. The read-out
 * labels, the bypass button and the meter are handed in by pointer and are not deleted here. The
 * constructor also starts the update check, installs the right-click menu listener on the page and
 * its children, and lays everything out. The destructor takes the parts down in the order their
 * dependencies need.
 */
#include "PluginEditor.h"

#include "PluginProcessor.h"
#include "RoundMeter.h"

#include <BinaryData.h>

namespace
{
constexpr float readoutFontHeight = 8.45f;

// Gives null when the embedded image cannot be decoded; paint then tries again.
std::unique_ptr<juce::Drawable> loadBackground()
{
    return juce::Drawable::createFromImageData (BinaryData::Oberflache_Nebelgrund_V1_00_5_800_png,
                                                (size_t) BinaryData::Oberflache_Nebelgrund_V1_00_5_800_pngSize);
}
} // namespace

PluginEditor::PluginEditor (PluginProcessor& processorToUse, GlobalData* globalDataToUse, Settings* settingsToUse,
                            RoundMeter* roundMeterToUse, juce::Label* inputLabelToUse,
                            juce::Label* densityLabelToUse, juce::Label* preDelayLabelToUse,
                            juce::Label* sizeLabelToUse, juce::Label* decayLabelToUse, juce::Label* mixLabelToUse,
                            juce::Label* outputLabelToUse, juce::DrawableButton* bypassButtonToUse)
    : processor (processorToUse),
      globalData (globalDataToUse),
      settings (settingsToUse),
      roundMeter (roundMeterToUse),
      inputLabel (inputLabelToUse),
      densityLabel (densityLabelToUse),
      preDelayLabel (preDelayLabelToUse),
      sizeLabel (sizeLabelToUse),
      decayLabel (decayLabelToUse),
      mixLabel (mixLabelToUse),
      outputLabel (outputLabelToUse),
      bypassButton (bypassButtonToUse)
{
    // Children without a look-and-feel of their own (read-outs, bypass button, meter) use the page's.
    setLookAndFeel (&customFontLookAndFeel);

    // The once-a-day update check asks in the background; the window does not wait for it.
    callHome = std::make_unique<CallHome> (globalData, settings);
    callHome->calling();

    knobImage = juce::ImageFileFormat::loadFrom (BinaryData::KnobEnd_png, (size_t) BinaryData::KnobEnd_pngSize);
    // Owned here through a raw pointer and deleted last in the destructor, after every knob that
    // draws with it is gone.
    lookAndFeelSlider = new LookAndFeelSlider();
    lookAndFeelSlider->setFilmStrip (knobImage);

    mouseListener = std::make_unique<PluginMouseListener> (settings);
    // The listener is owned by the editor and dies with it, so the captured this is only used
    // while the editor exists.
    mouseListener->onSearchForUpdate = [this] { processor.updateSearch.start (*globalData, *settings); };
    // The second argument also delivers presses on every child, so a right press on a knob or a
    // label opens the menu too.
    addMouseListener (mouseListener.get(), true);

    inputSlider = createKnob (inputAttachment, "input");
    preDelaySlider = createKnob (preDelayAttachment, "pre-delay");
    sizeSlider = createKnob (sizeAttachment, "size");
    densitySlider = createKnob (densityAttachment, "density");
    decaySlider = createKnob (decayAttachment, "decay");
    mixSlider = createKnob (mixAttachment, "mix");
    outputSlider = createKnob (outputAttachment, "output");

    for (auto* readout : { inputLabel, densityLabel, preDelayLabel, sizeLabel, decayLabel, mixLabel, outputLabel })
    {
        addAndMakeVisible (readout);
        setReadoutFont (*readout);
        readout->setJustificationType (juce::Justification::centred);
        // Read-outs only show values; clicks never turn them into text editors.
        readout->setEditable (false, false, false);
    }

    bypassAttachment = std::make_unique<ButtonAttachment> (processor.parameterState, "bypass", *bypassButton);
    addAndMakeVisible (bypassButton);

    addAndMakeVisible (roundMeter);
    // The meter is shown at zero from the start.
    roundMeter->updateLevels (0.0f, 0.0f);

    background = loadBackground();

    setSize (pageWidth, pageHeight);
    changeToNebelgrund();
}

PluginEditor::~PluginEditor()
{
    // Detached first so that nothing draws with the page's look-and-feel during teardown.
    setLookAndFeel (nullptr);
    removeMouseListener (mouseListener.get());

    // Attachments before their knobs, knobs before the look-and-feel that draws them.
    for (auto* attachment : { &inputAttachment, &preDelayAttachment, &sizeAttachment, &densityAttachment,
                              &decayAttachment, &mixAttachment, &outputAttachment })
        attachment->reset();

    // The knobs go before the delete below, because each one holds lookAndFeelSlider as its
    // look-and-feel.
    for (auto* knob : { &inputSlider, &preDelaySlider, &sizeSlider, &densitySlider, &decaySlider, &mixSlider,
                        &outputSlider })
        knob->reset();

    delete lookAndFeelSlider;
}

std::unique_ptr<juce::Slider> PluginEditor::createKnob (std::unique_ptr<SliderAttachment>& attachment,
                                                        const char* parameterId)
{
    auto knob = std::make_unique<juce::Slider>();
    addAndMakeVisible (*knob);
    knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob->setLookAndFeel (lookAndFeelSlider);
    // The attachment is made after the knob is styled; from then on the knob follows the parameter
    // and writes its moves back to it.
    attachment = std::make_unique<SliderAttachment> (processor.parameterState, parameterId, *knob);
    return knob;
}

void PluginEditor::setReadoutFont (juce::Label& readout)
{
    auto font = CustomFontLookAndFeel::getCustomFont();
    font.setHeight (readoutFontHeight);
    readout.setFont (font);
}

void PluginEditor::changeToNebelgrund()
{
    juce::Component* widgets[] {
        roundMeter,       inputSlider.get(), preDelaySlider.get(), sizeSlider.get(), densitySlider.get(),
        decaySlider.get(), mixSlider.get(),  outputSlider.get(),   bypassButton,       inputLabel,
        densityLabel,     preDelayLabel,     sizeLabel,            decayLabel,         mixLabel,
        outputLabel,
    };

    for (auto* widget : widgets)
    {
        widget->setEnabled (true);
        widget->setVisible (true);
    }

    // resized() places the widgets at their fixed bounds, and repaint redraws the background
    // behind them.
    resized();
    repaint();
}

void PluginEditor::paint (juce::Graphics& g)
{
    // A background that failed to load in the constructor is retried on each paint until it
    // succeeds.
    if (background == nullptr)
        background = loadBackground();

    if (background == nullptr)
        return;

    // Stretched to the logical page, so it scales with the window's transform like every widget.
    background->drawWithin (g, juce::Rectangle<float> (0.0f, 0.0f, (float) pageWidth, (float) pageHeight),
                            juce::RectanglePlacement::stretchToFit, 1.0f);
}

void PluginEditor::resized()
{
    // The window scales the page with a transform; the page itself always keeps its logical size.
    setSize (pageWidth, pageHeight);

    // All bounds below are fixed logical page pixels.
    bypassButton->setBounds (271, 101, 60, 60);
    inputSlider->setBounds (86, 104, 40, 40);
    outputSlider->setBounds (674, 104, 40, 40);
    mixSlider->setBounds (576, 104, 40, 40);
    preDelaySlider->setBounds (184, 104, 40, 40);
    decaySlider->setBounds (504, 39, 40, 40);
    densitySlider->setBounds (257, 39, 40, 40);
    sizeSlider->setBounds (380, 104, 40, 40);

    // The read-out font is set again on each layout.
    for (auto* readout : { inputLabel, densityLabel, preDelayLabel, sizeLabel, decayLabel, mixLabel, outputLabel })
        setReadoutFont (*readout);

    inputLabel->setBounds (131, 115, 50, 22);
    densityLabel->setBounds (202, 50, 53, 22);
    preDelayLabel->setBounds (239, 121, 29, 12);
    sizeLabel->setBounds (439, 121, 24, 11);
    outputLabel->setBounds (626, 121, 35, 10);
    mixLabel->setBounds (530, 121, 35, 10);
    decayLabel->setBounds (559, 56, 29, 9);
    roundMeter->setBounds (386, 45, 28, 28);
}

// Empty; knob and button changes go through the attachments instead.
void PluginEditor::sliderValueChanged (juce::Slider*) {}
void PluginEditor::buttonClicked (juce::Button*) {}
void PluginEditor::comboBoxChanged (juce::ComboBox*) {}
