#include "PresetWriter.h"

#include "WholeFile.h"
#include "zel_ids.h"

namespace PresetWriter
{
juce::Result save (Service::PresetManager& presets, const juce::String& name)
{
    const auto target = name.isEmpty() ? juce::File() : presets.getPresetFile (name);

    if (target == juce::File())
        return juce::Result::fail ("The name is empty or leads outside the preset folder");

    // The disk write below runs without the state lock, so a host's loader thread never
    // waits on the disk; a restore that lands meanwhile keeps its own name.
    auto [copy, replacementsAtCopy] = presets.copyStateWithReplacements();
    copy.setProperty (presets.presetNameProperty, name, nullptr);
    copy.removeChild (copy.getChildWithName (ZEL::IDs::DEVICE_IP_LIST), nullptr);
    copy.removeProperty (ZEL::IDs::DEVICE_IP, nullptr);

    const auto xml = copy.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("The parameter state is empty");

    juce::MemoryOutputStream text;
    xml->writeTo (text, {});

    if (const auto folder = target.getParentDirectory().createDirectory(); folder.failed())
        return folder;

    if (const auto written = WholeFile::replace (target, text.getData(), text.getDataSize()); written.failed())
        return written;

    presets.setCurrentPresetNameIfNotReplacedSince (name, replacementsAtCopy);
    return juce::Result::ok();
}
} // namespace PresetWriter
