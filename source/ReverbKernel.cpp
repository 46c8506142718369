#include "ReverbKernel.h"

#include "ReverbTranspose.h"

#include <cstdlib>
#include <cstring>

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

        // A tap t starts w - 1 - |trunc(t - 1)|, t - 1 formed in single precision.
        const float taps[3] { line.tapA, line.tapB, line.tapC };
        for (int t = 0; t < 3; ++t)
            tapDistance[t][j] = 1 + std::abs ((int) (taps[t] - 1.0f));
    }

    compareFadeTaps();
}

void LineBank::setFadeTaps (const int* fadeA, const int* fadeB, const int* fadeC) noexcept
{
    // A fade tap n starts at w - n when positive, else at w + n - 2.
    const int* fades[3] { fadeA, fadeB, fadeC };
    for (int t = 0; t < 3; ++t)
        for (int j = 0; j < numLines; ++j)
            fadeDistance[t][j] = fades[t][j] > 0 ? fades[t][j] : 2 - fades[t][j];

    compareFadeTaps();
}

void LineBank::compareFadeTaps() noexcept
{
    for (int j = 0; j < numLines; ++j)
        fadeMoves[j] = fadeDistance[0][j] != tapDistance[0][j] || fadeDistance[1][j] != tapDistance[1][j]
                       || fadeDistance[2][j] != tapDistance[2][j];
}

// The write heads sweep memory that was last touched a ring length (about a minute)
// ago; asking for it a few chunks early keeps the stores from waiting on main memory.
void prefetchForWriting (float* ring, int writePos, int floatsPerChunk) noexcept
{
    const int ahead = writePos + 8 * floatsPerChunk;
    float* target = ring + (ahead < ringLength ? ahead : ahead - ringLength);

    for (int offset = 0; offset < floatsPerChunk; offset += chunkFrames)
        __builtin_prefetch (target + offset, 1);

    __builtin_prefetch (target + floatsPerChunk - 1, 1);
}

namespace
{
// Three taps on each of sixteen lines are more streams than the hardware follows.
constexpr int tapPrefetchFloats = 8 * chunkFrames + chunkFrames - 1;

// Where in its ring each line's tap starts, for all lines at once so that the
// index arithmetic runs side by side.
struct TapStarts
{
    alignas (64) int32_t index[3][numLines];

    TapStarts (const int32_t* writePos, const int32_t (&distance)[3][numLines]) noexcept
    {
        for (int t = 0; t < 3; ++t)
            for (int j = 0; j < numLines; ++j)
            {
                const int32_t start = writePos[j] - distance[t][j];
                index[t][j] = start < 0 ? start + ringLength : start;
            }
    }
};

// A chunk's sixteen floats as whole vectors of the instruction set's width, so that
// sums carried across the lines stay in vector registers. Element-wise IEEE
// arithmetic, as in the plain loops.
template <typename Vector>
struct Row
{
    static constexpr std::size_t count = chunkFrames * sizeof (float) / sizeof (Vector);
    Vector vectors[count] {};

    void load (const float* values) noexcept { std::memcpy (vectors, values, sizeof (vectors)); }
    void store (float* values) const noexcept { std::memcpy (values, vectors, sizeof (vectors)); }

    // The signs are exactly 1 or -1, so adding or subtracting gives the sum of the products.
    void addSigned (const Row& values, float sign) noexcept
    {
        if (sign < 0.0f)
            for (std::size_t v = 0; v < count; ++v)
                vectors[v] -= values.vectors[v];
        else
            for (std::size_t v = 0; v < count; ++v)
                vectors[v] += values.vectors[v];
    }
};

// The chunk in three passes. Line-major: each line's taps, faded and combined as far
// as nothing recursive needs them. Sample-major, all lines side by side: the two
// one-pole filters, whose state runs from sample to sample. Line-major again: the
// new line samples and the output sums, which add the lines in their order.
template <typename Moves>
__attribute__ ((always_inline)) inline void lines (const LineBank& bank, LineState& state, DelayMemory& memory,
                                                   const ChunkInput& input, float* accL, float* accR) noexcept
{
    alignas (64) Square longTaps, shortTaps, longRows, bandRows, bands, outputs, previous;
    const float d = input.density;
    const float f = input.fadeFraction;
    int32_t* writePos = memory.writePos();

    const TapStarts taps (writePos, bank.tapDistance);
    const TapStarts fadeTaps (writePos, bank.fadeDistance);

    for (int j = 0; j < numLines; ++j)
    {
        const float* ring = memory.block (j);
        const float* a = ring + taps.index[0][j];
        const float* b = ring + taps.index[1][j];
        const float* c = ring + taps.index[2][j];
        const float feedback = bank.feedbackGain[j];
        const float densityFeedback = d * feedback;

        for (const float* tap : { a, b, c })
            __builtin_prefetch (tap + tapPrefetchFloats);

        if (f > 0.0f && bank.fadeMoves[j])
        {
            const float* oldA = ring + fadeTaps.index[0][j];
            const float* oldB = ring + fadeTaps.index[1][j];
            const float* oldC = ring + fadeTaps.index[2][j];

            for (int i = 0; i < chunkFrames; ++i)
            {
                const float fadedA = (oldA[i] - a[i]) * f + a[i];
                const float fadedB = (oldB[i] - b[i]) * f + b[i];
                const float fadedC = (oldC[i] - c[i]) * f + c[i];
                longTaps[j][i] = feedback * fadedC + densityFeedback * fadedB;
                shortTaps[j][i] = d * fadedA;
            }
        }
        else
        {
            for (int i = 0; i < chunkFrames; ++i)
            {
                longTaps[j][i] = feedback * c[i] + densityFeedback * b[i];
                shortTaps[j][i] = d * a[i];
            }
        }
    }

    Moves::transpose (longTaps, longRows);

    alignas (64) float low[numLines], high[numLines], lowIn[numLines], highIn[numLines];

    for (int j = 0; j < numLines; ++j)
    {
        low[j] = state.lowState[j];
        high[j] = state.highState[j];
        lowIn[j] = 1.0f - bank.lowCoeff[j];
        highIn[j] = 1.0f - bank.highCoeff[j];
    }

    for (int i = 0; i < chunkFrames; ++i)
        for (int j = 0; j < numLines; ++j)
        {
            const float x2 = longRows[i][j];
            const float lo = lowIn[j] * x2 + low[j];
            low[j] = bank.lowCoeff[j] * lo;
            const float hi = highIn[j] * x2 + high[j];
            high[j] = bank.highCoeff[j] * hi;
            bandRows[i][j] = (x2 - hi) * bank.highBandFactor[j] + (lo * bank.lowBandFactor[j] + (hi - lo));
        }

    for (int j = 0; j < numLines; ++j)
    {
        state.lowState[j] = low[j];
        state.highState[j] = high[j];
    }

    Moves::transpose (bandRows, bands);

    for (int j = 0; j < numLines; ++j)
        for (int i = 0; i < chunkFrames; ++i)
            outputs[j][i] = bands[j][i] - shortTaps[j][i];

    // A line's sample i takes its output of sample i - 1.
    Moves::shiftIn (outputs, state.lineOutput, previous);

    using Sums = Row<typename Moves::Vector>;
    Sums sumL, sumR;

    for (int j = 0; j < numLines; ++j)
    {
        // Even lines take the right pre-delayed input, odd lines the left.
        const float* x = (j & 1) == 0 ? input.rightPreDelayed : input.leftPreDelayed;
        float* ring = memory.block (j);
        const int w = writePos[j];
        alignas (64) float written[chunkFrames];

        for (int i = 0; i < chunkFrames; ++i)
            written[i] = bank.lineInputGain[j] * x[i] + previous[j][i];

        Moves::limit (written);

        Sums previousRow;
        previousRow.load (previous[j]);
        sumL.addSigned (previousRow, bank.leftSign[j]);
        sumR.addSigned (previousRow, bank.rightSign[j]);

        for (int i = 0; i < chunkFrames; ++i)
            ring[w + i] = written[i];

        prefetchForWriting (ring, w, chunkFrames);

        // The guard behind the ring mirrors its start, so reads never need to wrap.
        if (w == 0)
            for (int i = 0; i < chunkFrames; ++i)
                ring[ringLength + i] = written[i];

        state.lineOutput[j] = outputs[j][chunkFrames - 1];
        writePos[j] = w + chunkFrames == ringLength ? 0 : w + chunkFrames;
    }

    sumL.store (accL);
    sumR.store (accR);
}

void linesBaseline (const LineBank& bank, LineState& state, DelayMemory& memory, const ChunkInput& input,
                    float* accL, float* accR) noexcept
{
    lines<PlainMoves> (bank, state, memory, input, accL, accR);
}

// Flattened: the set's helpers carry its target and inline only into code built for it.
__attribute__ ((target ("avx2"), flatten))
void linesAvx2 (const LineBank& bank, LineState& state, DelayMemory& memory, const ChunkInput& input,
                float* accL, float* accR) noexcept
{
    lines<Avx2Moves> (bank, state, memory, input, accL, accR);
}

__attribute__ ((target ("avx512f,prefer-vector-width=512"), flatten))
void linesAvx512 (const LineBank& bank, LineState& state, DelayMemory& memory, const ChunkInput& input,
                  float* accL, float* accR) noexcept
{
    lines<Avx512Moves> (bank, state, memory, input, accL, accR);
}

using LinesFunction = void (*) (const LineBank&, LineState&, DelayMemory&, const ChunkInput&, float*, float*) noexcept;

LinesFunction linesFor (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::avx512: return linesAvx512;
        case InstructionSet::avx2: return linesAvx2;
        case InstructionSet::baseline: break;
    }

    return linesBaseline;
}

LinesFunction bestLines() noexcept
{
    for (auto set : { InstructionSet::avx512, InstructionSet::avx2 })
        if (isSupported (set))
            return linesFor (set);

    return linesBaseline;
}
} // namespace

bool isSupported (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::avx512: return __builtin_cpu_supports ("avx512f");
        case InstructionSet::avx2: return __builtin_cpu_supports ("avx2");
        case InstructionSet::baseline: break;
    }

    return true;
}

void runLines (const LineBank& bank, LineState& state, DelayMemory& memory, const ChunkInput& input,
               float* accL, float* accR) noexcept
{
    static const LinesFunction best = bestLines();
    best (bank, state, memory, input, accL, accR);
}

void runLinesWith (InstructionSet set, const LineBank& bank, LineState& state, DelayMemory& memory,
                   const ChunkInput& input, float* accL, float* accR) noexcept
{
    linesFor (set) (bank, state, memory, input, accL, accR);
}
} // namespace Reverb
