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
}

std::size_t DelayMemory::sizeInBytes() noexcept
{
    return headerBytes + sizeof (float) * static_cast<std::size_t> (numBlocks) * blockLength;
}

DelayMemory::DelayMemory()
{
    // An anonymous private mapping is zero-filled by the kernel. Every write head sweeps
    // its whole ring, and under virtualisation the first touch of each page costs
    // microseconds even when it is mapped, so the memory is backed by 2 MiB pages where
    // the system allows it (a touch every ten seconds per ring instead of every 1,024
    // frames), and all of it is mapped now rather than faulted in on the audio thread.
    mappedBytes = sizeInBytes() + hugePageBytes;
    mapping = mmap (nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (mapping == MAP_FAILED)
    {
        mapping = nullptr;
        throw std::bad_alloc();
    }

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

    const auto address = reinterpret_cast<std::uintptr_t> (mapping);
    const auto aligned = (address + hugePageBytes - 1) & ~(std::uintptr_t) (hugePageBytes - 1);
    header = reinterpret_cast<Header*> (aligned);
    rings = reinterpret_cast<float*> (aligned + headerBytes);

    // The kernel zeroed the pages through its own mapping; the first access through ours
    // still costs a trip to the hypervisor, so it is made here and not on the audio thread.
    for (auto offset = aligned; offset < address + mappedBytes; offset += hugePageBytes)
        static_cast<void> (*reinterpret_cast<volatile const float*> (offset));
}

DelayMemory::~DelayMemory()
{
    if (mapping != nullptr)
        munmap (mapping, mappedBytes);
}
} // namespace Reverb
