#include "ReverbKernel.h"

namespace Reverb
{
void LineBank::setLines (const LineSet& lines) noexcept
{
    for (int j = 0; j < numLines; ++j)
    {
        const auto& line = lines[(std::size_t) j];
        lineInputGain[j] = line.lineInputGain;
        feedbackGain[j] = line.feedbackGain;
        lowBandFactor[j] = line.lowBandFactor;
        lowCoeff[j] = line.lowCoeff;
        highCoeff[j] = line.highCoeff;
        highBandFactor[j] = line.highBandFactor;
    }
}

namespace
{
using Square = float[numLines][chunkFrames];

inline void transpose (const Square& in, Square& out) noexcept
{
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            out[c][r] = in[r][c];
}
} // namespace

// Built for several instruction sets and chosen at load time by the CPU it runs on.
__attribute__ ((target_clones ("avx512f", "avx2", "default")))
void runLines (const LineBank& bank, float density, LineState& state,
               const ChunkTaps& tapA, const ChunkTaps& tapB, const ChunkTaps& tapC,
               const float* leftPreDelayed, const float* rightPreDelayed,
               ChunkTaps& lineSamples, float* accL, float* accR) noexcept
{
    // Sample-major copies: row i holds sample i of every line.
    alignas (64) Square a, b, c, written, previous;
    transpose (tapA, a);
    transpose (tapB, b);
    transpose (tapC, c);

    alignas (64) float densityFeedback[numLines], oneMinusLow[numLines], oneMinusHigh[numLines];
    alignas (64) float y[numLines], lowState[numLines], highState[numLines];

    for (int j = 0; j < numLines; ++j)
    {
        densityFeedback[j] = density * bank.feedbackGain[j];
        oneMinusLow[j] = 1.0f - bank.lowCoeff[j];
        oneMinusHigh[j] = 1.0f - bank.highCoeff[j];
        y[j] = state.lineOutput[j];
        lowState[j] = state.lowState[j];
        highState[j] = state.highState[j];
    }

    for (int i = 0; i < chunkFrames; ++i)
    {
        const float left = leftPreDelayed[i];
        const float right = rightPreDelayed[i];

        for (int j = 0; j < numLines; ++j)
        {
            // Even lines take the right pre-delayed input, odd lines the left.
            const float x = (j & 1) == 0 ? right : left;
            float v = bank.lineInputGain[j] * x + y[j];
            v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);

            const float x2 = bank.feedbackGain[j] * c[i][j] + densityFeedback[j] * b[i][j];
            const float lo = oneMinusLow[j] * x2 + lowState[j];
            lowState[j] = bank.lowCoeff[j] * lo;
            const float hi = oneMinusHigh[j] * x2 + highState[j];
            highState[j] = bank.highCoeff[j] * hi;
            const float next = ((x2 - hi) * bank.highBandFactor[j] + (lo * bank.lowBandFactor[j] + (hi - lo)))
                               - density * a[i][j];

            written[i][j] = v;
            previous[i][j] = y[j];
            y[j] = next;
        }
    }

    for (int j = 0; j < numLines; ++j)
    {
        state.lineOutput[j] = y[j];
        state.lowState[j] = lowState[j];
        state.highState[j] = highState[j];
    }

    transpose (written, lineSamples);

    // The output sums add the lines in their order, each one sample late.
    alignas (64) Square lineMajorPrevious;
    transpose (previous, lineMajorPrevious);

    for (int i = 0; i < chunkFrames; ++i)
    {
        accL[i] = 0.0f;
        accR[i] = 0.0f;
    }

    for (int j = 0; j < numLines; ++j)
        for (int i = 0; i < chunkFrames; ++i)
        {
            accL[i] += bank.leftSign[j] * lineMajorPrevious[j][i];
            accR[i] += bank.rightSign[j] * lineMajorPrevious[j][i];
        }
}
} // namespace Reverb
