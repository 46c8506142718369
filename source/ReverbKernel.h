#pragma once

#include "DelayMemory.h"
#include "ReverbTypes.h"

namespace Reverb
{
// Per-line values of the active coefficient set, one array per field, so the
// sixteen lines can be computed side by side.
struct LineBank
{
    alignas (64) float lineInputGain[numLines];
    alignas (64) float feedbackGain[numLines];
    alignas (64) float lowBandFactor[numLines];
    alignas (64) float lowCoeff[numLines];
    alignas (64) float highCoeff[numLines];
    alignas (64) float highBandFactor[numLines];
    alignas (64) float leftSign[numLines];
    alignas (64) float rightSign[numLines];

    // How far behind the write position each tap (A, B, C) starts, and each tap the
    // running crossfade fades out from.
    int32_t tapDistance[3][numLines];
    int32_t fadeDistance[3][numLines];

    // Whether a line's fade taps read other samples than its taps. Where they read the
    // same ones the blend gives back the tap's own value, so the fade is skipped.
    bool fadeMoves[numLines];

    void setLines (const LineSet& lines) noexcept;
    void setFadeTaps (const int* fadeA, const int* fadeB, const int* fadeC) noexcept;

private:
    void compareFadeTaps() noexcept;
};

struct LineState
{
    alignas (64) float lineOutput[numLines] {};
    alignas (64) float lowState[numLines] {};
    alignas (64) float highState[numLines] {};
};

// One chunk of the sixteen damped feedback lines: reads every line's taps (blended
// with the fade taps while fadeFraction > 0), runs the lines, writes their new samples
// into the rings and advances the write positions. accL and accR receive the two
// output sums. Each line keeps its own operation order exactly; only independent
// lines are computed together, so every instruction set gives the same bits.
struct ChunkInput
{
    const float* leftPreDelayed;
    const float* rightPreDelayed;
    float density;
    float fadeFraction;
};

enum class InstructionSet
{
    baseline,
    avx2,
    avx512
};

bool isSupported (InstructionSet set) noexcept;

// Asks for the memory of a ring of the given length that a write position advancing by
// floatsPerChunk reaches a few chunks from now.
void prefetchForWriting (float* ring, int length, int writePos, int floatsPerChunk) noexcept;

void runLines (const LineBank& bank, LineState& state, DelayMemory& memory, const ChunkInput& input,
               float* accL, float* accR) noexcept;

// The same on a chosen instruction set, which must be supported.
void runLinesWith (InstructionSet set, const LineBank& bank, LineState& state, DelayMemory& memory,
                   const ChunkInput& input, float* accL, float* accR) noexcept;
} // namespace Reverb
