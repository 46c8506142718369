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

// The write heads sweep memory that was last touched a ring length (about a second)
// ago; asking for it two chunks early keeps the stores from waiting on main memory
// without crowding the first-level cache.
void prefetchForWriting (float* ring, int length, int writePos, int floatsPerChunk) noexcept
{
    const int ahead = writePos + 2 * floatsPerChunk;
    float* target = ring + (ahead < length ? ahead : ahead - length);

    for (int offset = 0; offset < floatsPerChunk; offset += chunkFrames)
        __builtin_prefetch (target + offset, 1);

    __builtin_prefetch (target + floatsPerChunk - 1, 1);
}

namespace
{
// Moves a line's write position on by a chunk and clears the slot it arrives at. That
// slot still holds what was written a ring length ago, which only a tap shorter than a
// chunk reaches; there it reads silence, as on the first pass through the ring. Clearing
// a chunk early keeps these stores clear of the next chunk's tap reads.
__attribute__ ((always_inline)) inline int advanceAndClear (float* ring, int w) noexcept
{
    const int next = w + chunkFrames == ringLength ? 0 : w + chunkFrames;
    std::memset (ring + next, 0, sizeof (float) * chunkFrames);

    if (next == 0)
        std::memset (ring + ringLength, 0, sizeof (float) * chunkFrames);

    return next;
}

// Three taps on each of sixteen lines are more streams than the hardware follows.
// The taps read what was written a few hundred kilobytes ago, still in the second-level
// cache, so one chunk ahead is enough; asking further ahead only crowds the first level.
constexpr int tapPrefetchFloats = chunkFrames + chunkFrames - 1;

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

    struct Reads
    {
        const float* a;
        const float* b;
        const float* c;
    };

    // Line j's three tap reads in its ring, asking already for what later chunks read.
    Reads in (const float* ring, int j) const noexcept
    {
        const Reads reads { ring + index[0][j], ring + index[1][j], ring + index[2][j] };

        for (const float* tap : { reads.a, reads.b, reads.c })
            __builtin_prefetch (tap + tapPrefetchFloats);

        return reads;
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
        const float* ring = memory.line (j);
        const auto [a, b, c] = taps.in (ring, j);
        const float feedback = bank.feedbackGain[j];
        const float densityFeedback = d * feedback;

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
        float* ring = memory.line (j);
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

        prefetchForWriting (ring, ringLength, w, chunkFrames);

        // The guard behind the ring mirrors its start, so reads never need to wrap.
        if (w == 0)
            for (int i = 0; i < chunkFrames; ++i)
                ring[ringLength + i] = written[i];

        state.lineOutput[j] = outputs[j][chunkFrames - 1];
        writePos[j] = advanceAndClear (ring, w);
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

__attribute__ ((target ("avx512f"), always_inline)) inline __m512 fadeFrom (const float* old, __m512 x,
                                                                            __m512 fraction) noexcept
{
    return _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (_mm512_loadu_ps (old), x), fraction), x);
}

// The same chunk with one line's sixteen samples in one register: the long taps stay
// in registers from their loads through both transposes, and the one-sample shift and
// the write-back follow directly, so no tile goes through memory but the short taps.
// Same operations in the same order as lines(). The line loops are unrolled so that
// the sixteen rows can be named registers rather than a stack array.
__attribute__ ((target ("avx512f"), flatten))
void linesAvx512 (const LineBank& bank, LineState& state, DelayMemory& memory, const ChunkInput& input,
                  float* accL, float* accR) noexcept
{
    int32_t* writePos = memory.writePos();
    const TapStarts taps (writePos, bank.tapDistance);
    const TapStarts fadeTaps (writePos, bank.fadeDistance);

    __m512 tile[numLines];
    alignas (64) float shortTaps[numLines][chunkFrames];
    const __m512 d = _mm512_set1_ps (input.density);
    const float f = input.fadeFraction;
    const __m512 fade = _mm512_set1_ps (f);

#pragma GCC unroll 16
    for (int j = 0; j < numLines; ++j)
    {
        const float* ring = memory.line (j);
        const auto [a, b, c] = taps.in (ring, j);
        const __m512 feedback = _mm512_set1_ps (bank.feedbackGain[j]);
        const __m512 densityFeedback = _mm512_mul_ps (d, feedback);

        __m512 tapA = _mm512_loadu_ps (a);
        __m512 tapB = _mm512_loadu_ps (b);
        __m512 tapC = _mm512_loadu_ps (c);

        if (f > 0.0f && bank.fadeMoves[j])
        {
            tapA = fadeFrom (ring + fadeTaps.index[0][j], tapA, fade);
            tapB = fadeFrom (ring + fadeTaps.index[1][j], tapB, fade);
            tapC = fadeFrom (ring + fadeTaps.index[2][j], tapC, fade);
        }

        tile[j] = _mm512_add_ps (_mm512_mul_ps (feedback, tapC), _mm512_mul_ps (densityFeedback, tapB));
        _mm512_store_ps (shortTaps[j], _mm512_mul_ps (d, tapA));
    }

    Avx512Moves::transpose (tile);

    const __m512 lowCoeff = _mm512_load_ps (bank.lowCoeff);
    const __m512 highCoeff = _mm512_load_ps (bank.highCoeff);
    const __m512 lowIn = _mm512_sub_ps (_mm512_set1_ps (1.0f), lowCoeff);
    const __m512 highIn = _mm512_sub_ps (_mm512_set1_ps (1.0f), highCoeff);
    const __m512 lowBand = _mm512_load_ps (bank.lowBandFactor);
    const __m512 highBand = _mm512_load_ps (bank.highBandFactor);
    __m512 low = _mm512_load_ps (state.lowState);
    __m512 high = _mm512_load_ps (state.highState);

    for (auto& row : tile)
    {
        const __m512 x2 = row;
        const __m512 lo = _mm512_add_ps (_mm512_mul_ps (lowIn, x2), low);
        low = _mm512_mul_ps (lowCoeff, lo);
        const __m512 hi = _mm512_add_ps (_mm512_mul_ps (highIn, x2), high);
        high = _mm512_mul_ps (highCoeff, hi);
        row = _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (x2, hi), highBand),
                             _mm512_add_ps (_mm512_mul_ps (lo, lowBand), _mm512_sub_ps (hi, lo)));
    }

    _mm512_store_ps (state.lowState, low);
    _mm512_store_ps (state.highState, high);

    Avx512Moves::transpose (tile);

    const __m512 x[2] { _mm512_loadu_ps (input.rightPreDelayed), _mm512_loadu_ps (input.leftPreDelayed) };
    const __m512 lower = _mm512_set1_ps (-1.0f), upper = _mm512_set1_ps (1.0f);
    __m512 sumL = _mm512_setzero_ps(), sumR = _mm512_setzero_ps();

#pragma GCC unroll 16
    for (int j = 0; j < numLines; ++j)
    {
        const __m512 outputs = _mm512_sub_ps (tile[j], _mm512_load_ps (shortTaps[j]));

        // A line's sample i takes its output of sample i - 1.
        const __m512 carry = _mm512_set1_ps (state.lineOutput[j]);
        const __m512 previous = _mm512_castsi512_ps (
            _mm512_alignr_epi32 (_mm512_castps_si512 (outputs), _mm512_castps_si512 (carry), 15));
        state.lineOutput[j] = _mm_cvtss_f32 (_mm512_castps512_ps128 (
            _mm512_permutexvar_ps (_mm512_set1_epi32 (chunkFrames - 1), outputs)));

        // Even lines take the right pre-delayed input, odd lines the left.
        const __m512 sum = _mm512_add_ps (_mm512_mul_ps (_mm512_set1_ps (bank.lineInputGain[j]), x[j & 1]), previous);
        const __m512 written = _mm512_min_ps (upper, _mm512_max_ps (lower, sum));

        // The signs are exactly 1 or -1: the product is exact, and adding it is the
        // same as adding or subtracting.
        sumL = _mm512_add_ps (sumL, _mm512_mul_ps (_mm512_set1_ps (bank.leftSign[j]), previous));
        sumR = _mm512_add_ps (sumR, _mm512_mul_ps (_mm512_set1_ps (bank.rightSign[j]), previous));

        float* ring = memory.line (j);
        const int w = writePos[j];
        _mm512_storeu_ps (ring + w, written);
        prefetchForWriting (ring, ringLength, w, chunkFrames);

        // The guard behind the ring mirrors its start, so reads never need to wrap.
        if (w == 0)
            _mm512_storeu_ps (ring + ringLength, written);

        writePos[j] = advanceAndClear (ring, w);
    }

    _mm512_storeu_ps (accL, sumL);
    _mm512_storeu_ps (accR, sumR);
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
