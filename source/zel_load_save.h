#pragma once

#include <juce_core/juce_core.h>

#include <sstream>
#include <string>

class GlobalData;
class Settings;

// Names the per-user configuration folders and creates them:
// <config>/<company>/<product> is the root, <root>/<instance> takes our files,
// <instance>/Images is made alongside. An empty folder name adds no level.
class PathResolver
{
public:
    enum class Storage
    {
        userConfiguration
    };

    juce::File rootFor (Storage storage) const;
    juce::Result ensureInstanceTree (Storage storage) const;

    juce::String customRoot;
    juce::String companyFolder;
    juce::String productFolder;
    juce::String instanceFolder;
    bool useCustomRoot = false;
};

// Writes text files into this instance's folder and reads the GUI settings file
// once at start.
class SafeAndLoad
{
public:
    SafeAndLoad (GlobalData* globalDataToUse, Settings* settingsToUse);

    // Writes text as <instance folder>/<name>.txt with CR LF line ends, whole or not at all.
    void SafeFiles (int, std::string name, std::stringstream& text, int);

    // Reads "GuiSettings.txt" from the root by the position of its values and
    // rewrites it into the instance folder. A malformed value leaves its field as it was;
    // anything but a small regular file in its place counts as no file.
    void LoadGraubergGuiSettings();

private:
    PathResolver makeResolver() const;

    Settings* settings;
    GlobalData* globalData;
};
