#pragma once

#include "ReverbTypes.h"

#include <cstddef>
#include <cstdint>

namespace Reverb
{
// The network's delay memory: write positions, sixteen line rings with their guards and
// the pre-delay ring, a few megabytes in one mapping. Every page is mapped and zeroed at
// construction so that the audio thread never takes a page fault on first touch. Throws
// std::bad_alloc on failure.
class DelayMemory
{
public:
    DelayMemory();
    ~DelayMemory();

    DelayMemory (const DelayMemory&) = delete;
    DelayMemory& operator= (const DelayMemory&) = delete;

    int32_t* writePos() noexcept { return header->writePos; }
    int32_t& preDelayWritePos() noexcept { return header->preDelayWritePos; }
    float* line (int index) noexcept { return rings + static_cast<std::ptrdiff_t> (index) * lineBlockStride; }
    float* preDelay() noexcept { return rings + static_cast<std::ptrdiff_t> (numLines) * lineBlockStride; }

    // What the rings and positions take.
    static std::size_t sizeInBytes() noexcept;

private:
    struct Header
    {
        int32_t writePos[numLines];
        int32_t preDelayWritePos;
    };

    void* mapping = nullptr;
    std::size_t mappedBytes = 0;
    Header* header = nullptr;
    float* rings = nullptr;
};
} // namespace Reverb
