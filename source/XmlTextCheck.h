#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// True when the bytes are a small, well-formed XML document that the framework's XML
// reader and ValueTree::fromXml can be handed safely and quickly, and whose state the
// program can save again in every form it writes without making it too large to read
// back. Host states and preset files come from anyone, so they pass through this before
// they are parsed.
bool isSafeXmlText (const char* text, size_t numBytes);

// The same check for the settings files the framework writes for the window scale and
// the standalone program; the latter holds the audio setup and the state in base64, so
// it may be larger than a state.
bool isSafeSettingsXmlText (const char* text, size_t numBytes);

// The most bytes the framework's writer makes of this text as an attribute value, by the
// measure the checks use.
size_t attributeValueWrittenBytes (const juce::String& value);
