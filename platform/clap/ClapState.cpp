/*
 * Saves the processor's state by writing its bytes to the host stream until all of them are taken.
 * Loads by reading the host stream to its end into memory, then handing the bytes to the
 * processor's restoreState inside changeFromHost.
 */
#include "ClapState.h"

#include "ClapInstance.h"
#include "PluginProcessor.h"

#include <limits>

namespace
{
bool save (juce::AudioProcessor& processor, const clapabi::OutputStream& stream)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);

    auto* data = static_cast<const char*> (bytes.getData());
    auto remaining = (std::uint64_t) bytes.getSize();

    // The stream may take fewer bytes than offered, so the loop resumes after what was written; a
    // zero, negative or oversized count fails the save.
    while (remaining > 0)
    {
        const auto written = stream.write (&stream, data, remaining);

        if (written <= 0 || (std::uint64_t) written > remaining)
            return false;

        data += written;
        remaining -= (std::uint64_t) written;
    }

    return true;
}

// False for an empty or failing stream, so the state stays untouched.
bool readAll (const clapabi::InputStream& stream, juce::MemoryBlock& into)
{
    // setStateInformation takes an int byte count.
    constexpr auto limit = (size_t) std::numeric_limits<int>::max();
    char chunk[16384];

    for (;;)
    {
        const auto got = stream.read (&stream, chunk, sizeof (chunk));

        if (got == 0)
            return into.getSize() > 0;

        // A count beyond the chunk size is refused, as is any read that would push the total past
        // the limit.
        if (got < 0 || (std::uint64_t) got > sizeof (chunk) || into.getSize() + (size_t) got > limit)
            return false;

        into.append (chunk, (size_t) got);
    }
}

} // namespace

const clapabi::State ClapState::extension {
    [] (const clapabi::Plugin* p, const clapabi::OutputStream* stream)
    {
        return stream != nullptr && save (ClapInstance::from (p).getProcessor(), *stream);
    },
    [] (const clapabi::Plugin* p, const clapabi::InputStream* stream)
    {
        juce::MemoryBlock bytes;

        if (stream == nullptr || ! readAll (*stream, bytes))
            return false;

        // The host learns whether the stream held a state; one that did not changes nothing.
        auto& instance = ClapInstance::from (p);
        auto* processor = dynamic_cast<PluginProcessor*> (&instance.getProcessor());
        bool restored = false;
        // Running the restore through changeFromHost keeps the values it sets from being queued as
        // edits and has the host rescan them afterwards. A processor of another type leaves
        // restored false.
        instance.getParameters().changeFromHost ([&]
        {
            restored = processor != nullptr && processor->restoreState (bytes.getData(), (int) bytes.getSize());
        });
        return restored;
    },
};
