#include "PresetWriter.h"

#include "zel_ids.h"

#include <unistd.h>

namespace
{
// The topmost of folder and the folders above it that does not exist; none when folder exists.
juce::File firstMissingFolder (juce::File folder)
{
    juce::File missing;

    for (; ! folder.exists() && folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
        missing = folder;

    return missing;
}

// Removes folder and the folders above it up to top, each only while it is empty: a file
// that someone else put there meanwhile keeps its folder. A folder that was never made
// (createDirectory stopped above it) is passed over.
void removeEmptyFoldersUpTo (juce::File folder, const juce::File& top)
{
    if (top == juce::File())
        return;

    for (;; folder = folder.getParentDirectory())
    {
        if (folder.exists() && ::rmdir (folder.getFullPathName().toRawUTF8()) != 0)
            return;

        if (folder == top || ! folder.isAChildOf (top))
            return;
    }
}
} // namespace

namespace PresetWriter
{
PendingPreset::PendingPreset (Service::PresetManager& presetManager) : presets (presetManager)
{
}

PendingPreset::~PendingPreset()
{
    if (! inPlace)
        removeWhatWasWritten();
}

juce::Result PendingPreset::build (const juce::String& presetName)
{
    target = presetName.isEmpty() ? juce::File() : presets.getPresetFile (presetName);

    if (target == juce::File())
        return juce::Result::fail ("The name is empty or leads outside the preset folder");

    // The disk write runs later without the state lock, so a host's loader thread never
    // waits on the disk; a restore that lands meanwhile keeps its own name.
    auto [copy, replacements] = presets.copyStateWithReplacements();
    copy.setProperty (presets.presetNameProperty, presetName, nullptr);
    copy.removeChild (copy.getChildWithName (ZEL::IDs::DEVICE_IP_LIST), nullptr);
    copy.removeProperty (ZEL::IDs::DEVICE_IP, nullptr);

    const auto xml = copy.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("The parameter state is empty");

    juce::MemoryOutputStream stream;
    xml->writeTo (stream, {});
    text = stream.getMemoryBlock();
    name = presetName;
    replacementsAtCopy = replacements;
    return juce::Result::ok();
}

juce::Result PendingPreset::write()
{
    jassert (target != juce::File() && ! written);

    // createDirectory makes every missing folder on the way, so the first missing one is
    // noted before: a failed save removes what it created.
    const auto folder = target.getParentDirectory();
    firstCreatedFolder = firstMissingFolder (folder);

    auto result = folder.createDirectory();

    if (result.wasOk())
        result = file.write (target, text.getData(), text.getSize());

    if (result.failed())
        removeWhatWasWritten();

    written = result.wasOk();
    return result;
}

juce::Result PendingPreset::putInPlace()
{
    return nameLiveStateOnce (written ? file.putInPlace() : juce::Result::fail ("Nothing was written"));
}

juce::Result PendingPreset::putInPlaceUndoably()
{
    return nameLiveStateOnce (written ? file.putInPlaceUndoably (Service::PresetManager::maxPresetBytes)
                                      : juce::Result::fail ("Nothing was written"));
}

juce::Result PendingPreset::nameLiveStateOnce (const juce::Result& placed)
{
    if (placed.failed())
    {
        removeWhatWasWritten();
        return placed;
    }

    inPlace = true;
    presets.setCurrentPresetNameIfNotReplacedSince (name, replacementsAtCopy);
    return placed;
}

juce::Result PendingPreset::undo()
{
    if (! inPlace)
        return juce::Result::ok();

    if (const auto undone = file.undo(); undone.failed())
        return undone;

    inPlace = false;
    removeWhatWasWritten();
    return juce::Result::ok();
}

void PendingPreset::removeWhatWasWritten()
{
    file.discard();
    removeEmptyFoldersUpTo (target.getParentDirectory(), firstCreatedFolder);
    firstCreatedFolder = juce::File();
    written = false;
}

juce::Result save (Service::PresetManager& presets, const juce::String& name)
{
    PendingPreset preset (presets);

    if (const auto built = preset.build (name); built.failed())
        return built;

    if (const auto written = preset.write(); written.failed())
        return written;

    return preset.putInPlace();
}
} // namespace PresetWriter
