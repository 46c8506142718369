#include "ReverbKernel.h"

#include "ReverbTranspose.h"

#include <cstdlib>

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

const float* tapStart (const float* ring, int writePos, int distance) noexcept
{
    const int start = writePos - distance;
    return ring + (start < 0 ? start + ringLength : start);
}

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

    for (int j = 0; j < numLines; ++j)
    {
        const float* ring = memory.block (j);
        const float* a = tapStart (ring, writePos[j], bank.tapDistance[0][j]);
        const float* b = tapStart (ring, writePos[j], bank.tapDistance[1][j]);
        const float* c = tapStart (ring, writePos[j], bank.tapDistance[2][j]);
        const float feedback = bank.feedbackGain[j];
        const float densityFeedback = d * feedback;

        for (const float* tap : { a, b, c })
            __builtin_prefetch (tap + tapPrefetchFloats);

        if (f > 0.0f && bank.fadeMoves[j])
        {
            const float* oldA = tapStart (ring, writePos[j], bank.fadeDistance[0][j]);
            const float* oldB = tapStart (ring, writePos[j], bank.fadeDistance[1][j]);
            const float* oldC = tapStart (ring, writePos[j], bank.fadeDistance[2][j]);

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

    alignas (64) float sumL[chunkFrames] {}, sumR[chunkFrames] {};

    for (int j = 0; j < numLines; ++j)
    {
        // Even lines take the right pre-delayed input, odd lines the left.
        const float* x = (j & 1) == 0 ? input.rightPreDelayed : input.leftPreDelayed;
        float* ring = memory.block (j);
        const int w = writePos[j];
        alignas (64) float written[chunkFrames];

        for (int i = 0; i < chunkFrames; ++i)
        {
            // Below -1 gives -1, above 1 gives 1; not-a-number passes.
            const float v = bank.lineInputGain[j] * x[i] + previous[j][i];
            const float lowerHeld = -1.0f > v ? -1.0f : v;
            written[i] = 1.0f < lowerHeld ? 1.0f : lowerHeld;
            sumL[i] += bank.leftSign[j] * previous[j][i];
            sumR[i] += bank.rightSign[j] * previous[j][i];
        }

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

    for (int i = 0; i < chunkFrames; ++i)
    {
        accL[i] = sumL[i];
        accR[i] = sumR[i];
    }
}

void linesBaseline (const LineBank& bank, LineState& state, DelayMemory& memory, const ChunkInput& input,
                    float* accL, float* accR) noexcept
{
    lines<PlainMoves> (bank, state, memory, input, accL, accR);
}

__attribute__ ((target ("avx2")))
void linesAvx2 (const LineBank& bank, LineState& state, DelayMemory& memory, const ChunkInput& input,
                float* accL, float* accR) noexcept
{
    lines<Avx2Moves> (bank, state, memory, input, accL, accR);
}

__attribute__ ((target ("avx512f,prefer-vector-width=512")))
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
