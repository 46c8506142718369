#pragma once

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

    void setLines (const LineSet& lines) noexcept;
};

struct LineState
{
    alignas (64) float lineOutput[numLines] {};
    alignas (64) float lowState[numLines] {};
    alignas (64) float highState[numLines] {};
};

// One line's taps for one chunk, line-major: taps[line][sample].
using ChunkTaps = float[numLines][chunkFrames];

// Runs the sixteen damped feedback lines over one chunk. Each line keeps its own
// operation order exactly; only independent lines are computed together.
// lineSamples receives what each line writes into its ring, line-major.
void runLines (const LineBank& bank, float density, LineState& state,
               const ChunkTaps& tapA, const ChunkTaps& tapB, const ChunkTaps& tapC,
               const float* leftPreDelayed, const float* rightPreDelayed,
               ChunkTaps& lineSamples, float* accL, float* accR) noexcept;
} // namespace Reverb
