#pragma once

#include "zel_preset_panel.h"

// Writes the live parameter state as a preset file; the window's Save and the render
// tool both save through here.
namespace PresetWriter
{
// Writes the state, without its device entries and carrying name as its preset name,
// to the manager's file for name, replacing an existing one. Only once the file is in
// place does name become the current preset, and only if no restore or preset load has
// replaced the state since it was copied; on failure the folder and the current preset
// stay as they were and the result says why.
juce::Result save (Service::PresetManager& presets, const juce::String& name);
} // namespace PresetWriter
