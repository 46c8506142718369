#pragma once

#include "PluginEditor.h"
#include "SettingsStore.h"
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

    // Stored scales are clamped into this range, so a stored value always gives a window
    // one can see and grab (200 × 52 to 6400 × 1680 px); resizing itself is not bounded.
    static constexpr double minStoredScale = 0.25;
    static constexpr double maxStoredScale = 8.0;

    static juce::PropertiesFile::Options scaleStorageOptions();

    // The scale a settings file's stored text gives the next window.
    static double storedScale (const juce::PropertySet& settings);

private:
    PluginEditor mainPage;
    Gui::PresetPanel presetPanel;

    // The framework's two files: the one common to all users and the user's own, which
    // falls back to it for keys it lacks. The scale lives in the first that can be written.
    SettingsStore commonSettings;
    SettingsStore userSettings;
    SettingsStore* scaleSettings = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedPluginEditor)
};
