#include "zel_preset_panel.h"

#include "StateReplacement.h"
#include "WholeFile.h"
#include "zel_ids.h"

namespace
{
// True when a relative path, its "." and ".." parts resolved as written, stays inside
// the folder it is relative to. Absolute paths never do; a leading "~" is part of a
// plain name here.
bool staysInsideFolder (const juce::String& relativePath)
{
    if (relativePath.startsWithChar ('/'))
        return false;

    int depth = 0;

    for (const auto& part : juce::StringArray::fromTokens (relativePath, "/", ""))
    {
        if (part == "..")
        {
            if (--depth < 0)
                return false;
        }
        else if (part.isNotEmpty() && part != ".")
        {
            ++depth;
        }
    }

    return true;
}
} // namespace

namespace Service
{
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state),
      presetFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                        .getChildFile ("Orbenwald")
                        .getChildFile ("Nebelgrund")
                        .getChildFile ("Presets")),
      extension ("fxb"),
      presetNameProperty ("presetName")
{
    if (! presetFolder.exists())
        presetFolder.createDirectory();

    valueTreeState.state.addListener (this);
    bindValues (valueTreeState.state);

    deviceIpList = valueTreeState.state.getChildWithName (ZEL::IDs::DEVICE_IP_LIST);

    if (! deviceIpList.isValid())
    {
        deviceIpList = juce::ValueTree (ZEL::IDs::DEVICE_IP_LIST);
        valueTreeState.state.appendChild (deviceIpList, nullptr);
    }
}

PresetManager::~PresetManager()
{
    valueTreeState.state.removeListener (this);
}

juce::File PresetManager::getPresetFile (const juce::String& name) const
{
    const auto relativePath = name + "." + extension;

    if (! staysInsideFolder (relativePath))
        return {};

    // The leading "./" keeps the framework from reading a name that begins with "~" as the home folder.
    return presetFolder.getChildFile ("./" + relativePath);
}

juce::StringArray PresetManager::getAllPresets() const
{
    juce::StringArray names;
    const auto files = presetFolder.findChildFiles (juce::File::findFiles, true, "*." + extension,
                                                    juce::File::FollowSymlinks::noCycles);

    for (const auto& file : files)
        names.add (file.getRelativePathFrom (presetFolder).replace ("\\", "/").dropLastCharacters (extension.length() + 1));

    names.sortNatural();
    return names;
}

void PresetManager::loadPreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto file = getPresetFile (name);

    if (! file.existsAsFile())
        return;

    const auto content = WholeFile::read (file, maxPresetBytes).value_or (juce::MemoryBlock());

    auto newState = stateFromXmlText (static_cast<const char*> (content.getData()), content.getSize());

    if (! newState.isValid())
        return;

    // The host may save or restore the state on another thread meanwhile, so the live
    // tree is read only through a locked copy, and the name is set before the swap.
    newState.setProperty (ZEL::IDs::DEVICE_IP, valueTreeState.copyState()[ZEL::IDs::DEVICE_IP], nullptr);
    newState.appendChild (deviceIpList.createCopy(), nullptr);
    newState.setProperty (presetNameProperty, name, nullptr);

    replaceParameterState (valueTreeState, newState);
}

juce::String PresetManager::getCurrentPresetName() const
{
    return currentPreset.toString();
}

void PresetManager::setCurrentPresetName (const juce::String& name)
{
    currentPreset.setValue (name);
}

void PresetManager::bindValues (juce::ValueTree& tree)
{
    currentPreset.referTo (tree.getPropertyAsValue (presetNameProperty, nullptr));
    deviceIp.referTo (tree.getPropertyAsValue (ZEL::IDs::DEVICE_IP, nullptr));
}

void PresetManager::valueTreeRedirected (juce::ValueTree& tree)
{
    bindValues (tree);
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != ZEL::IDs::DEVICE_IP)
        return;

    // A changed device entry ends the current preset.
    deviceIp = tree.getProperty (ZEL::IDs::DEVICE_IP);
    tree.setProperty (presetNameProperty, "", nullptr);
    currentPreset = "";
}
} // namespace Service
