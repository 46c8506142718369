#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The framework decodes some values of its settings files with readers that trust them:
// it allocates a stored state at the size written before it, shifts a whole channel mask
// once per digit, and its number readers overflow on a long exponent or on INT_MIN. So
// each value read from such a file is held to what the framework itself writes under its
// key (a value of any other key to the length of a path) before anything reads it.
//
// The value to keep under this key, or nothing when it breaks its rule and is dropped.
// An audio setup loses only the attributes that break theirs.
std::optional<juce::String> acceptedSettingsValue (const juce::String& key, const juce::String& value);
