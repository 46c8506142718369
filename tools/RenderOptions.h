#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

// The command line of nebelgrund-render, checked but not yet applied.
struct RenderOptions
{
    struct Setting
    {
        juce::String id;
        float value = 0.0f;
    };

    struct TimedSetting
    {
        int block = 0;
        Setting setting;
    };

    double rate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    std::vector<Setting> settings;
    std::vector<TimedSetting> timedSettings;
    juce::String stateIn, stateOut;
    juce::String presetName;
    juce::String savePresetName;
    juce::String inputPath, outputPath;
};

// Parses the arguments (without the program name); on failure returns nothing and
// sets error to a one-line reason.
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error);

// Parses ID=VALUE with a finite number.
std::optional<RenderOptions::Setting> parseSetting (const juce::String& text);
