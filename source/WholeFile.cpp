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
Pending::~Pending()
{
    discard();
}

juce::Result Pending::write (const juce::File& newTarget, const void* data, size_t size)
{
    jassert (temporary == juce::File() && ! inPlace);

    juce::File created;
    const auto fd = createFileBeside (newTarget, created);

    if (fd < 0)
        return failure (errno);

    // fsync reports write errors the kernel found only when the data went to the
    // device; close does so on network file systems.
    auto error = writeAll (fd, static_cast<const char*> (data), size);

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;

    if (::close (fd) != 0 && error == 0)
        error = errno;

    if (error != 0)
    {
        ::unlink (created.getFullPathName().toRawUTF8());
        return failure (error);
    }

    target = newTarget;
    temporary = created;
    return juce::Result::ok();
}

juce::Result Pending::putInPlace()
{
    if (temporary == juce::File())
        return juce::Result::ok();

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const auto error = errno;
        discard();
        return failure (error);
    }

    temporary = juce::File();
    inPlace = true;
    return juce::Result::ok();
}

juce::Result Pending::putInPlaceUndoably (size_t maxEarlierBytes)
{
    if (temporary == juce::File())
        return juce::Result::ok();

    struct stat status {};

    if (::lstat (target.getFullPathName().toRawUTF8(), &status) == 0)
    {
        earlier = read (target, maxEarlierBytes);

        if (! earlier)
        {
            discard();
            return juce::Result::fail ("Its earlier content cannot be kept for an undo (no regular file of at most "
                                       + juce::String (maxEarlierBytes) + " bytes)");
        }
    }
    else if (errno != ENOENT)
    {
        const auto error = errno;
        discard();
        return failure (error);
    }

    const auto placed = putInPlace();
    undoable = placed.wasOk();
    return placed;
}

juce::Result Pending::undo()
{
    if (! inPlace)
        return juce::Result::ok();

    jassert (undoable);

    if (! undoable)
        return juce::Result::fail ("It was put in place for good");

    if (earlier)
    {
        if (const auto restored = replace (target, earlier->getData(), earlier->getSize()); restored.failed())
            return restored;
    }
    else if (::unlink (target.getFullPathName().toRawUTF8()) != 0)
    {
        return failure (errno);
    }

    inPlace = false;
    return juce::Result::ok();
}

void Pending::discard()
{
    if (temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());

    temporary = juce::File();
}

juce::Result replace (const juce::File& target, const void* data, size_t size)
{
    Pending file;

    if (const auto written = file.write (target, data, size); written.failed())
        return written;

    return file.putInPlace();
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
