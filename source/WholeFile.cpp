#include "WholeFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Creates a hidden file of an unused name in target's folder, so the rename that
// follows stays within one file system and cannot leave a half-moved file. The name
// is short whatever target's length, so any name the file system takes can be
// replaced, and it never ends in an extension a listing looks for.
int createFileBeside (const juce::File& target, juce::File& created)
{
    juce::Random random;

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        created = target.getSiblingFile (".nebelgrund-" + juce::String::toHexString (random.nextInt64()) + ".tmp");
        const auto fd = ::open (created.getFullPathName().toRawUTF8(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd >= 0 || errno != EEXIST)
            return fd;
    }

    return -1;
}

// A short write is no error to write(2); the rest goes in the next call, which then
// reports the error (a full disk, a file-size limit) when there is one. Gives 0 or
// the error number.
int writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0)
            return errno;

        if (written == 0)
            return EIO;

        data += written;
        size -= (size_t) written;
    }

    return 0;
}

juce::Result failure (int error)
{
    return juce::Result::fail (std::generic_category().message (error));
}

bool isRegularFileUpTo (const struct stat& status, size_t maxBytes)
{
    return S_ISREG (status.st_mode) && status.st_size >= 0 && (unsigned long long) status.st_size <= maxBytes;
}

// Reads to the end of the file, giving up once more than maxBytes arrive (the file
// may grow after its size was checked).
std::optional<juce::MemoryBlock> readAll (int fd, size_t maxBytes)
{
    juce::MemoryOutputStream content;
    char chunk[4096];

    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return {};

        if (got == 0)
            return content.getMemoryBlock();

        if (content.getDataSize() + (size_t) got > maxBytes)
            return {};

        content.write (chunk, (size_t) got);
    }
}
} // namespace

namespace WholeFile
{
juce::Result replace (const juce::File& target, const void* data, size_t size)
{
    juce::File temporary;
    const auto fd = createFileBeside (target, temporary);

    if (fd < 0)
        return failure (errno);

    // fsync reports write errors the kernel found only when the data went to the
    // device; close does so on network file systems.
    auto error = writeAll (fd, static_cast<const char*> (data), size);

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;

    if (::close (fd) != 0 && error == 0)
        error = errno;

    if (error == 0 && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return juce::Result::ok();

    if (error == 0)
        error = errno;

    ::unlink (temporary.getFullPathName().toRawUTF8());
    return failure (error);
}

juce::Result replaceWithText (const juce::File& target, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, "\r\n");
    return replace (target, bytes.getData(), bytes.getDataSize());
}

std::optional<juce::MemoryBlock> read (const juce::File& file, size_t maxBytes)
{
    const auto path = file.getFullPathName();
    struct stat status {};

    if (path.isEmpty() || ::stat (path.toRawUTF8(), &status) != 0 || ! isRegularFileUpTo (status, maxBytes))
        return {};

    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return {};

    std::optional<juce::MemoryBlock> content;

    if (::fstat (fd, &status) == 0 && isRegularFileUpTo (status, maxBytes))
        content = readAll (fd, maxBytes);

    ::close (fd);
    return content;
}

std::optional<juce::String> readText (const juce::File& file, size_t maxBytes)
{
    const auto content = read (file, maxBytes);

    if (! content)
        return {};

    juce::MemoryInputStream stream (*content, false);
    return stream.readEntireStreamAsString();
}
} // namespace WholeFile
