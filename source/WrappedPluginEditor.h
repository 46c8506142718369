#pragma once

#include "PluginEditor.h"
#include "zel_preset_bar.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

class PluginProcessor;

// The plug-in window: the preset bar over the main page on an 800 × 210 canvas,
// scaled as a whole and resizable at a fixed aspect ratio; the scale is remembered.
class WrappedPluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit WrappedPluginEditor (PluginProcessor& processor);
    ~WrappedPluginEditor() override;

    void resized() override;

    static constexpr int canvasWidth = 800;
    static constexpr int canvasHeight = 210;
    static constexpr int presetBarHeight = 32;

    static juce::PropertiesFile::Options scaleStorageOptions();

private:
    juce::PropertiesFile* scaleSettings();

    PluginEditor mainPage;
    Gui::PresetPanel presetPanel;
    juce::ApplicationProperties properties;
    bool settingsFilesReadable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedPluginEditor)
};
