#pragma once

#include <array>
#include <cstdint>

namespace Reverb
{
constexpr int numLines = 16;
constexpr int chunkFrames = 16;
constexpr int chunkFloats = 2 * chunkFrames;
// Every ring holds this many floats whatever the sample rate (about 52 s at 48 kHz),
// so nothing is reallocated when the rate changes.
constexpr int ringLength = 2502400;
constexpr int ringGuard = 300;
constexpr int blockLength = ringLength + ringGuard;
constexpr int numBlocks = numLines + 1; // sixteen lines and the pre-delay
constexpr int preDelayBlock = numLines;
constexpr float maxTap = 51998.0f;

// Offsets and lengths in samples at 44.1 kHz and a room volume of 100,000.
struct LineTable
{
    float shortOffset[numLines];
    float lineLength[numLines];
    float leftSign[numLines];
    float rightSign[numLines];
};

constexpr LineTable lineTable {
    { 644, 690, 759, 722, 736, 851, 805, 782, 828, 912, 966, 987, 969, 1045, 1127, 1197 },
    { 2772, 3060, 3201, 3268, 3296, 3441, 3535, 3570, 3744, 3984, 4116, 4324, 4437, 4620, 4900, 5166 },
    { 1, 1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1 },
    { 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1 },
};

struct LineCoefficients
{
    float tapA = 0, tapB = 0, tapC = 0;
    float lineInputGain = 0;
    float feedbackGain = 0;
    float lowBandFactor = 0;
    float lowCoeff = 0, highCoeff = 0;
    float highBandFactor = 0;
};

using LineSet = std::array<LineCoefficients, numLines>;
} // namespace Reverb
