#include "DelayMemory.h"

#include <new>
#include <sys/mman.h>

namespace Reverb
{
namespace
{
constexpr std::size_t headerBytes = 128; // keeps the rings 64-byte aligned
static_assert (sizeof (int32_t) * (numLines + 1) <= headerBytes);
}

std::size_t DelayMemory::sizeInBytes() noexcept
{
    return headerBytes + sizeof (float) * static_cast<std::size_t> (numBlocks) * blockLength;
}

DelayMemory::DelayMemory()
{
    // An anonymous private mapping is zero-filled by the kernel; MAP_POPULATE makes it
    // map every page now instead of faulting them in later on the audio thread.
    mapping = mmap (nullptr, sizeInBytes(), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);

    if (mapping == MAP_FAILED)
    {
        mapping = nullptr;
        throw std::bad_alloc();
    }

    header = static_cast<Header*> (mapping);
    rings = reinterpret_cast<float*> (static_cast<char*> (mapping) + headerBytes);
}

DelayMemory::~DelayMemory()
{
    if (mapping != nullptr)
        munmap (mapping, sizeInBytes());
}
} // namespace Reverb
