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

// A whole file written beside its target now and put in place later, so that a run
// writing several files can ready them all before any of them replaces anything. Until
// it is put in place the target is untouched; destroyed before then, it leaves nothing.
class Pending
{
public:
    Pending() = default;
    ~Pending();

    // Writes the bytes into a new file beside target, as replace does before its rename.
    juce::Result write (const juce::File& target, const void* data, size_t size);

    // Renames the written file over target (nothing to do when nothing was written); on
    // failure the written file goes and target stays as it was.
    juce::Result putInPlace();

    // As putInPlace, first keeping target's earlier bytes so that undo can bring them
    // back. Fails, changing nothing, when target is there but is no regular file of at
    // most maxEarlierBytes.
    juce::Result putInPlaceUndoably (size_t maxEarlierBytes);

    // After putInPlaceUndoably: target gets its earlier bytes back, or goes when this put
    // it there.
    juce::Result undo();

    // Removes the written file when it is not in place.
    void discard();

private:
    juce::File target, temporary;
    std::optional<juce::MemoryBlock> earlier;
    bool inPlace = false, undoable = false;

    JUCE_DECLARE_NON_COPYABLE (Pending)
};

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
