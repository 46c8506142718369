#include "PresetWriter.h"
#include "zel_preset_bar.h"

namespace
{
// The chosen file's base name, prefixed with its sub-folders below the preset folder.
juce::String presetNameFor (const juce::File& chosen, const juce::File& presetFolder)
{
    const auto base = chosen.getFileNameWithoutExtension();
    const auto parent = chosen.getParentDirectory();

    if (chosen.isAChildOf (presetFolder) && parent.getFullPathName() != presetFolder.getFullPathName())
        return parent.getRelativePathFrom (presetFolder).replace ("\\", "/") + "/" + base;

    return base;
}

// A box of its own, not tied to the bar, so closing the window first leaves it valid.
void showSaveFailure (const juce::String& name, const juce::String& reason)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Preset not saved",
                                            "The preset \"" + name + "\" could not be saved.\n\nReason: " + reason
                                                + ".\n\nNothing was written; the current preset stays as it was.",
                                            "OK");
}
} // namespace

namespace Gui
{
void PresetPanel::saveChosenFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    if (const auto name = presetNameFor (chosen, presetManager.presetFolder); name.isNotEmpty())
        if (const auto saved = PresetWriter::save (presetManager, name); saved.failed())
            showSaveFailure (name, saved.getErrorMessage());

    loadPresetList();
}
} // namespace Gui
