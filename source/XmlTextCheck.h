#pragma once

#include <cstddef>

// True when the bytes are a small, well-formed XML document that the framework's XML
// reader and ValueTree::fromXml can be handed safely. Host states and preset files come
// from anyone, so they pass through this before they are parsed.
bool isSafeXmlText (const char* text, size_t numBytes);
