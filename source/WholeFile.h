#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// Whole-or-nothing access to the small files the program keeps on disk.
namespace WholeFile
{
// Writes the bytes into a new file beside target, checks that every byte was written
// and reached the disk, then renames it over target. On any failure the temporary
// file goes, target keeps its old content and the result names the system's reason.
juce::Result replace (const juce::File& target, const void* data, size_t size);

// The text as UTF-8 without byte-order mark, every bare "\n" written as CR LF.
juce::Result replaceWithText (const juce::File& target, const juce::String& text);

// The file's bytes when it is a regular file (or a link to one) of at most maxBytes;
// nothing for a missing file, a folder, a FIFO, a device, a larger file or a read error.
// The type is checked before opening and again on the open descriptor, which is
// opened without blocking, so a FIFO swapped in between cannot hold the caller.
std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes);

// As read, decoded as the framework decodes a text file (UTF-8, or UTF-16 after its
// byte-order mark).
std::optional<juce::String> readText (const juce::File& file, size_t maxBytes);
} // namespace WholeFile
