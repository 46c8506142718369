#pragma once

#include "PresetNameUpdates.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace Service
{
// The preset model: lists the preset files below the documents folder, maps names to
// files, loads a preset by swapping a whole new parameter state in, and keeps the
// current preset's name in the state property "presetName".
//
// It also guards the live tree. A host may restore or save the state on any thread while
// the window works on the message thread, and a swap reassigns the tree object on the
// restoring thread. The framework's own lock is private, so stateLock is taken around every
// whole-state swap, every copy of the state and every access to a root property (the
// framework's lock nests inside it). It is held only for that step, never while waiting for
// another thread, and the audio thread never takes it. The name is always read and written
// in the live tree, so a caller sees a restore's name at once, with or without a message loop.
class PresetManager : private juce::ValueTree::Listener
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);
    ~PresetManager() override;

    // The file of a preset name ("/" makes sub-folders). Names come from host projects,
    // preset files and the save dialog, so a name that is absolute or whose "." and ".."
    // parts lead outside presetFolder gives juce::File() instead: never load, write or delete that.
    juce::File getPresetFile (const juce::String& name) const;

    // Names of all preset files, sub-folders included, in natural order without regard to case.
    juce::StringArray getAllPresets() const;

    // Loads the named preset, keeping the live device entries, and returns true; a missing
    // or refused name, or a file that is not XML, changes nothing and gives false.
    bool loadPreset (const juce::String& name);

    // The name of the preset the live state holds ("presetName"); empty when none.
    juce::String getCurrentPresetName() const;
    void setCurrentPresetName (const juce::String& name);

    // Empties the current name if it is still name: a state restored meanwhile keeps its own.
    void clearCurrentPresetName (const juce::String& name);

    // Makes newState the live state (host restores, preset requests); any thread. False,
    // with the state left as it was, when the program could not read newState back once saved.
    bool replaceState (juce::ValueTree newState);

    // A deep copy of the live state with the current parameter values; any thread.
    juce::ValueTree copyState() const;

    // A copy of the live state together with the number of whole-state replacements made
    // before it was taken, so a name meant for these values can be set only while they are
    // still the live ones.
    struct StateCopy
    {
        juce::ValueTree state;
        std::uint64_t replacements = 0;
    };

    StateCopy copyStateWithReplacements() const;

    // Makes name the current preset and returns true, unless a restore or preset load has
    // replaced the state since the copy that counted replacementsAtCopy: then the state keeps
    // its own name.
    bool setCurrentPresetNameIfNotReplacedSince (const juce::String& name, std::uint64_t replacementsAtCopy);

    // A preset is a few KB; reading only regular files up to this size keeps a FIFO or a
    // device in a preset's place from holding the reader.
    static constexpr size_t maxPresetBytes = 1 << 20;

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::ValueTree deviceIpList;
    juce::File presetFolder;
    juce::String extension;
    juce::String presetNameProperty;

    // Tells the window on the message thread when the name may have changed.
    PresetNameUpdates nameUpdates;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    juce::var liveProperty (const juce::Identifier& property) const;
    void swapIn (const juce::ValueTree& newState);

    mutable juce::CriticalSection stateLock;
    std::uint64_t replacements = 0; // guarded by stateLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace Service
