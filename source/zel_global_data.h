#pragma once

#include <juce_core/juce_core.h>
#include <string>

class Settings;

// Run-time record of one processor instance: the GUI settings values, the preset
// request fields its timer polls and the per-installation code of the update check.
class GlobalData
{
public:
    explicit GlobalData (Settings* settingsToUse);

    Settings* settings;
    int instanceNumber = 0;
    float guiSize = 0.1f;
    float knobResolution = 0.001f;
    int fps = 30;
    bool zeroPreset = true;
    bool monoMode = false;
    bool presetLoadRequested = false;
    std::string presetLoadPath;
    bool keepMixOnLoad = false;
    bool presetSaveRequested = false;
    juce::String presetSavePath;
    juce::String installationCode;
};
