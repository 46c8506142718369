#include "DelayMemory.h"

#include <cerrno>
#include <new>
#include <sys/mman.h>

namespace Reverb
{
namespace
{
constexpr std::size_t headerBytes = 128; // keeps the rings 64-byte aligned
constexpr std::size_t hugePageBytes = 2 << 20;
constexpr std::size_t smallPageBytes = 4096;
static_assert (sizeof (int32_t) * (numLines + 1) <= headerBytes);

constexpr std::size_t roundUp (std::size_t value, std::size_t step) noexcept
{
    return (value + step - 1) / step * step;
}
} // namespace

std::size_t DelayMemory::sizeInBytes() noexcept
{
    return headerBytes + sizeof (float) * (static_cast<std::size_t> (numLines) * lineBlockStride + preDelayRingLength);
}

DelayMemory::DelayMemory()
{
    // An anonymous private mapping is zero-filled by the kernel. The memory is backed by
    // 2 MiB pages where the system allows it, so that the write heads and taps of many
    // instances need few translations, and all of it is mapped now rather than faulted
    // in on the audio thread. A reservation one huge page larger gives an aligned start;
    // what lies outside the aligned span is given back at once.
    const std::size_t usedBytes = roundUp (sizeInBytes(), hugePageBytes);
    const std::size_t reservedBytes = usedBytes + hugePageBytes;
    void* reservation = mmap (nullptr, reservedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (reservation == MAP_FAILED)
        throw std::bad_alloc();

    const auto start = reinterpret_cast<std::uintptr_t> (reservation);
    const auto aligned = roundUp (start, hugePageBytes);
    const auto end = aligned + usedBytes;

    if (aligned > start)
        munmap (reservation, aligned - start);

    if (start + reservedBytes > end)
        munmap (reinterpret_cast<void*> (end), start + reservedBytes - end);

    mapping = reinterpret_cast<void*> (aligned);
    mappedBytes = usedBytes;

    madvise (mapping, mappedBytes, MADV_HUGEPAGE);

    if (madvise (mapping, mappedBytes, MADV_POPULATE_WRITE) != 0)
    {
        if (errno == ENOMEM)
        {
            munmap (mapping, mappedBytes);
            mapping = nullptr;
            throw std::bad_alloc();
        }

        // Kernels before 5.14 lack the advice: fault every page in by writing to it.
        for (std::size_t offset = 0; offset < mappedBytes; offset += smallPageBytes)
            *(static_cast<volatile char*> (mapping) + offset) = 0;
    }

    header = static_cast<Header*> (mapping);
    rings = reinterpret_cast<float*> (aligned + headerBytes);

    // The kernel zeroed the pages through its own mapping; the first access through ours
    // still costs a trip to the hypervisor, so it is made here and not on the audio thread.
    for (auto offset = aligned; offset < end; offset += hugePageBytes)
        static_cast<void> (*reinterpret_cast<volatile const float*> (offset));
}

DelayMemory::~DelayMemory()
{
    if (mapping != nullptr)
        munmap (mapping, mappedBytes);
}
} // namespace Reverb
