#include "WholeFile.h"
#include "zel_ids.h"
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
} // namespace

namespace Gui
{
void PresetPanel::saveChosenFile (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    const auto name = presetNameFor (chosen, presetManager.presetFolder);
    const auto target = name.isEmpty() ? juce::File() : presetManager.getPresetFile (name);

    // An empty name, or one the manager refuses because it leads outside the preset folder, writes nothing.
    if (target != juce::File())
    {
        presetManager.setCurrentPresetName (name);

        auto copy = presetManager.valueTreeState.copyState();
        copy.removeChild (copy.getChildWithName (ZEL::IDs::DEVICE_IP_LIST), nullptr);
        copy.removeProperty (ZEL::IDs::DEVICE_IP, nullptr);

        if (const auto xml = copy.createXml(); xml != nullptr && target.getParentDirectory().createDirectory())
        {
            // Whole or not at all: a failed write leaves an existing preset as it was.
            juce::MemoryOutputStream text;
            xml->writeTo (text, {});
            WholeFile::replace (target, text.getData(), text.getDataSize());
        }
    }

    loadPresetList();
}
} // namespace Gui
