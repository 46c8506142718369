#pragma once

#include <array>
#include <cstdint>

namespace Reverb
{
constexpr int numLines = 16;
constexpr int chunkFrames = 16;
constexpr int chunkFloats = 2 * chunkFrames;
constexpr float maxTap = 51998.0f;

// The farthest behind its write position that a line's tap or fade tap starts a read:
// every tap is held at maxTap.
constexpr int longestLineRead = static_cast<int> (maxTap);

// A line ring holds the longest read and one chunk more, in whole chunks, whatever the
// sample rate, so nothing is reallocated when the rate changes. The chunk about to be
// written is then never one a read of 16 or more samples reaches.
constexpr int ringLength = (longestLineRead + 2 * chunkFrames - 1) / chunkFrames * chunkFrames;
constexpr int ringGuard = 300;
// Each line's ring and guard start on a 64-byte boundary.
constexpr int lineBlockStride = (ringLength + ringGuard + chunkFrames - 1) / chunkFrames * chunkFrames;

// The pre-delay ring stores whole chunks of two channels and holds the longest pre-delay,
// 320 ms, up to 768 kHz; above that rate the pre-delay is held at what the ring holds.
constexpr int longestPreDelayMs = 320;
constexpr int highestCoveredRate = 768000;
constexpr int preDelayRingLength
    = (2 * longestPreDelayMs * (highestCoveredRate / 1000) + chunkFloats) / chunkFloats * chunkFloats;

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
