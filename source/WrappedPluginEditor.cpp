#include "WrappedPluginEditor.h"

#include "PluginProcessor.h"
#include "WholeFile.h"

#include <cmath>

namespace
{
const juce::Identifier scaleFactorKey { "scaleFactor" };

// The settings file is outside input: a stored scale is used only when it gives a window
// the X server can show, at least one pixel high and no side beyond its 16-bit limit.
double usableScale (double stored)
{
    constexpr auto maxWindowSide = 32767.0;
    const auto usable = std::isfinite (stored) && stored * WrappedPluginEditor::canvasHeight >= 1.0
                        && stored * WrappedPluginEditor::canvasWidth <= maxWindowSide;
    return usable ? stored : 1.0;
}

// The framework opens its settings files (the user's and the common one) with a blocking
// read of any size: with a FIFO or a device in place of either, the window would never
// open. Only missing files or small regular ones are left to it.
bool settingsFilesAreSafeToRead()
{
    constexpr size_t maxSettingsBytes = 64 * 1024; // ours holds one value
    auto options = WrappedPluginEditor::scaleStorageOptions();

    for (const auto commonToAllUsers : { false, true })
    {
        options.commonToAllUsers = commonToAllUsers;

        if (const auto file = options.getDefaultFile(); file.exists() && ! WholeFile::read (file, maxSettingsBytes))
            return false;
    }

    return true;
}
} // namespace

juce::PropertiesFile::Options WrappedPluginEditor::scaleStorageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Nebelgrund";
    options.filenameSuffix = "settings";
    options.folderName = "";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = true;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

WrappedPluginEditor::WrappedPluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      mainPage (p, p.globalData.get(), p.settings.get(), p.roundMeter.get(), p.inputLabel.get(),
                p.densityLabel.get(), p.preDelayLabel.get(), p.sizeLabel.get(), p.decayLabel.get(),
                p.mixLabel.get(), p.outputLabel.get(), p.bypassButton.get()),
      presetPanel (*p.presetManager)
{
    addAndMakeVisible (presetPanel);
    addAndMakeVisible (mainPage);

    properties.setStorageParameters (scaleStorageOptions());
    settingsFilesReadable = settingsFilesAreSafeToRead();
    getConstrainer()->setFixedAspectRatio ((double) canvasWidth / (double) canvasHeight);

    auto scale = 1.0;

    if (auto* settingsFile = scaleSettings())
        scale = usableScale (settingsFile->getDoubleValue (scaleFactorKey, 1.0));

    setResizable (true, true);
    setSize ((int) (canvasWidth * scale), (int) (canvasHeight * scale));
}

WrappedPluginEditor::~WrappedPluginEditor() = default;

// The common file wins when it can be written (as root); otherwise the user's own file is
// used. Nothing, and so no remembered scale, when something else stands in their place.
juce::PropertiesFile* WrappedPluginEditor::scaleSettings()
{
    return settingsFilesReadable ? properties.getCommonSettings (true) : nullptr;
}

void WrappedPluginEditor::resized()
{
    const auto scale = (float) getWidth() / 800.0f;

    if (auto* settingsFile = scaleSettings())
        settingsFile->setValue (scaleFactorKey, (double) scale);

    const auto transform = juce::AffineTransform::scale (scale);
    presetPanel.setTransform (transform);
    presetPanel.setBounds (0, 0, canvasWidth, presetBarHeight);
    mainPage.setTransform (transform);
    mainPage.setBounds (0, presetBarHeight, canvasWidth, canvasHeight - presetBarHeight);
}
