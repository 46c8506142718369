#include "zel_preset_panel.h"

#include "StateReplacement.h"
#include "WholeFile.h"
#include "zel_ids.h"

namespace
{
const juce::Identifier presetNameId ("presetName");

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
      presetNameProperty (presetNameId.toString())
{
    if (! presetFolder.exists())
        presetFolder.createDirectory();

    valueTreeState.state.addListener (this);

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

bool PresetManager::loadPreset (const juce::String& name)
{
    if (name.isEmpty())
        return false;

    const auto file = getPresetFile (name);

    if (! file.existsAsFile())
        return false;

    const auto content = WholeFile::read (file, maxPresetBytes).value_or (juce::MemoryBlock());

    auto newState = presetStateFromXmlText (static_cast<const char*> (content.getData()), content.getSize());

    if (! newState.isValid())
        return false;

    newState.appendChild (deviceIpList.createCopy(), nullptr);
    newState.setProperty (presetNameId, name, nullptr);

    // Readying the tree is the costly part, so it happens outside the lock, where it keeps
    // no host restore waiting. A restore that changes the live device entry meanwhile is
    // caught under the lock, so the swapped-in state always carries the entry in force.
    newState.setProperty (ZEL::IDs::DEVICE_IP, liveProperty (ZEL::IDs::DEVICE_IP), nullptr);

    if (! prepareParameterState (valueTreeState, newState))
        return false;

    const juce::ScopedLock lock (stateLock);

    if (const auto deviceIp = valueTreeState.state[ZEL::IDs::DEVICE_IP]; deviceIp != newState[ZEL::IDs::DEVICE_IP])
    {
        newState.setProperty (ZEL::IDs::DEVICE_IP, deviceIp, nullptr);

        if (! prepareParameterState (valueTreeState, newState))
            return false;
    }

    swapIn (newState);
    return true;
}

bool PresetManager::replaceState (juce::ValueTree newState)
{
    if (! prepareParameterState (valueTreeState, newState))
        return false;

    const juce::ScopedLock lock (stateLock);
    swapIn (newState);
    return true;
}

// Caller holds stateLock.
void PresetManager::swapIn (const juce::ValueTree& newState)
{
    valueTreeState.replaceState (newState);
    ++replacements;
}

juce::var PresetManager::liveProperty (const juce::Identifier& property) const
{
    const juce::ScopedLock lock (stateLock);
    return valueTreeState.state[property];
}

juce::ValueTree PresetManager::copyState() const
{
    return copyStateWithReplacements().state;
}

PresetManager::StateCopy PresetManager::copyStateWithReplacements() const
{
    const juce::ScopedLock lock (stateLock);
    return { valueTreeState.copyState(), replacements };
}

bool PresetManager::setCurrentPresetNameIfNotReplacedSince (const juce::String& name, std::uint64_t replacementsAtCopy)
{
    const juce::ScopedLock lock (stateLock);

    if (replacements != replacementsAtCopy)
    {
        // The bar shows the name the replacing state holds.
        nameUpdates.post();
        return false;
    }

    valueTreeState.state.setProperty (presetNameId, name, nullptr);
    return true;
}

juce::String PresetManager::getCurrentPresetName() const
{
    return liveProperty (presetNameId).toString();
}

void PresetManager::setCurrentPresetName (const juce::String& name)
{
    const juce::ScopedLock lock (stateLock);
    valueTreeState.state.setProperty (presetNameId, name, nullptr);
}

void PresetManager::clearCurrentPresetName (const juce::String& name)
{
    const juce::ScopedLock lock (stateLock);

    if (valueTreeState.state[presetNameId].toString() == name)
        valueTreeState.state.setProperty (presetNameId, juce::String(), nullptr);
}

// Both callbacks run on the thread that changes the tree, which already holds stateLock
// when it goes through this manager, and may hold the framework's lock: they take no lock.
void PresetManager::valueTreeRedirected (juce::ValueTree&)
{
    nameUpdates.post();
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == presetNameId)
        nameUpdates.post();

    if (property != ZEL::IDs::DEVICE_IP)
        return;

    // A changed device entry ends the current preset.
    tree.setProperty (presetNameId, juce::String(), nullptr);
}
} // namespace Service
