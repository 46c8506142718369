#pragma once

#include "WholeFile.h"
#include "zel_preset_panel.h"

#include <cstdint>

// Writes the live parameter state as a preset file; the window's Save and the render
// tool both save through here.
namespace PresetWriter
{
// One preset save in steps, so that a caller writing other files as well can build the
// text early, ready every file and only then put them in place. Destroyed while not in
// place (never put there, or undone), it leaves no trace: neither the written file nor
// the folders the save created.
class PendingPreset
{
public:
    explicit PendingPreset (Service::PresetManager& presets);
    ~PendingPreset();

    // Copies the live state and builds the preset's text from the copy: without its
    // device entries and carrying name as its preset name. Nothing on disk changes.
    juce::Result build (const juce::String& name);

    // Creates the file's missing folders and writes the text beside the file.
    juce::Result write();

    // Puts the file in place, replacing an existing one, and then makes name the current
    // preset, unless a restore or preset load has replaced the state since the copy.
    juce::Result putInPlace();

    // As putInPlace, keeping an existing file's bytes so that undo can bring them back.
    juce::Result putInPlaceUndoably();

    // After putInPlaceUndoably: the earlier file gets its bytes back, or the file goes when
    // there was none, and so do the folders this save created. Only the files: the live
    // state keeps the name.
    juce::Result undo();

private:
    juce::Result nameLiveStateOnce (const juce::Result& placed);
    void removeWhatWasWritten();

    Service::PresetManager& presets;
    juce::String name;
    juce::File target;
    juce::MemoryBlock text;
    std::uint64_t replacementsAtCopy = 0;

    // The topmost folder on the way to target that was missing before write; none when
    // every folder was there.
    juce::File firstCreatedFolder;
    WholeFile::Pending file;
    bool written = false, inPlace = false;

    JUCE_DECLARE_NON_COPYABLE (PendingPreset)
};

// Every step at once: builds the text, writes it beside the manager's file for name and
// puts it in place. On failure the folder and the current preset stay as they were and
// the result says why.
juce::Result save (Service::PresetManager& presets, const juce::String& name);
} // namespace PresetWriter
