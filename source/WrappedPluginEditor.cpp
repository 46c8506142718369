/*
 * Builds the plug-in window from the processor's controls. It lays the preset panel and main page
 * out on a fixed 800 × 210 canvas and scales both with one transform that follows the window's
 * width. The scale is read once at construction and written back on every resize, so the next
 * window opens at the last window's size.
 */
#include "WrappedPluginEditor.h"

#include "PluginProcessor.h"
#include "NumberText.h"

#include <cmath>

namespace
{
const juce::Identifier scaleFactorKey { "scaleFactor" };

// Gives the settings file that the shared options name, either in the all-users location or in the
// current user's.
juce::File scaleFile (bool commonToAllUsers)
{
    auto options = WrappedPluginEditor::scaleStorageOptions();
    options.commonToAllUsers = commonToAllUsers;
    return options.getDefaultFile();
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
      presetPanel (*p.presetManager),
      commonSettings (scaleFile (true)),
      userSettings (scaleFile (false))
{
    // As the framework decides: the common file when it can be written (as root), else the user's.
    userSettings.setFallbackPropertySet (&commonSettings);
    scaleSettings = commonSettings.save() ? &commonSettings : &userSettings;

    addAndMakeVisible (presetPanel);
    addAndMakeVisible (mainPage);

    getConstrainer()->setFixedAspectRatio ((double) canvasWidth / (double) canvasHeight);
    const auto scale = storedScale (*scaleSettings);

    setResizable (true, true);
    // A stored scale of 1.5 gives 1200 × 315. This resize already runs resized(), which stores the
    // scale again.
    setSize ((int) (canvasWidth * scale), (int) (canvasHeight * scale));
}

WrappedPluginEditor::~WrappedPluginEditor() = default;

double WrappedPluginEditor::storedScale (const juce::PropertySet& settings)
{
    const auto text = settings.getValue (scaleFactorKey, "1.0");

    if (! isBoundedNumberText (text))
        return 1.0;

    const auto stored = text.getDoubleValue();
    // Non-finite or non-positive values open at 1.0 and anything else is clamped, so a stored 20
    // opens at 8 (6400 × 1680 px).
    return std::isfinite (stored) && stored > 0.0 ? juce::jlimit (minStoredScale, maxStoredScale, stored) : 1.0;
}

void WrappedPluginEditor::resized()
{
    // The width alone gives the scale, because the constrainer keeps the aspect ratio: 1200 px
    // wide gives 1.5.
    const auto scale = (float) getWidth() / 800.0f;

    scaleSettings->setValue (scaleFactorKey, (double) scale);

    const auto transform = juce::AffineTransform::scale (scale);
    presetPanel.setTransform (transform);
    // Bounds are in canvas units and the transform maps them to pixels, so the 32-unit bar is 48
    // px tall at scale 1.5.
    presetPanel.setBounds (0, 0, canvasWidth, presetBarHeight);
    mainPage.setTransform (transform);
    mainPage.setBounds (0, presetBarHeight, canvasWidth, canvasHeight - presetBarHeight);
}
