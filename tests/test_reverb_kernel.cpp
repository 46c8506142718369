// The vectorised delay network against a plain scalar model of one chunk, and its
// instruction-set versions against each other.

#include "ProcessorProbe.h"
#include "ReverbKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using Reverb::chunkFrames;
using Reverb::numLines;

// One chunk after another, each step in the order the network is specified in, one
// line and one sample at a time. Rings are indexed modulo their length, which only
// has to exceed the longest read distance; a tap that reaches the samples the chunk is
// about to write reads silence there.
class ScalarNetwork
{
public:
    ScalarNetwork (double sampleRate, float scale) : sr (sampleRate), outputScale (scale) {}

    // A re-initialisation staged these coefficients; the next chunk swaps them in.
    void stage (const Reverb::LineSet& lines, float chunks, float density)
    {
        // Before the new set is taken, the taps still active are frozen as whole samples, and the
        // crossfade reads its old signal from these. (int) truncates, so 699.01 becomes 699.
        for (int j = 0; j < numLines; ++j)
        {
            const auto& line = active[(size_t) j];
            fadeTaps[j][0] = (int) line.tapA;
            fadeTaps[j][1] = (int) line.tapB;
            fadeTaps[j][2] = (int) line.tapC;
        }

        staged = lines;
        stagedReady = true;
        crossfadeChunks = chunks;
        densityCoeff = density;
    }

    void chunk (const float* in, float* out, float mix, float preDelayMs)
    {
        const float dryGain = 1.0f - mix;

        // The swap happens at the start of the chunk after stage. The flag drops so the swap
        // happens only once, and the fade restarts at its full count.
        if (stagedReady)
        {
            stagedReady = false;
            crossfadeRemaining = crossfadeChunks;
            active = staged;
        }

        for (int i = 0; i < chunkFrames; ++i)
        {
            // Each chunk's input goes into the pre-delay ring as its left samples followed by its
            // right samples.
            preDelay[wrap (preDelayWritePos + i)] = in[2 * i];
            preDelay[wrap (preDelayWritePos + chunkFrames + i)] = in[2 * i + 1];
        }

        preDelayWritePos = (int) wrap (preDelayWritePos + 32);
        const auto k = (float) (sr / 1000.0);
        // The pre-delay in ring positions doubles the milliseconds, adds 32 because the write
        // position has already advanced by 32, and rounds down to a multiple of 32. At zero
        // pre-delay it is 32, so the read starts where this chunk was just written; at 48 kHz and
        // 25 ms it is 48 * 50 + 32 = 2432.
        const int m = (int) (k * (preDelayMs + preDelayMs) + 32.0f);
        const int delay = 32 * (m / 32);
        float leftPd[chunkFrames], rightPd[chunkFrames];

        for (int i = 0; i < chunkFrames; ++i)
        {
            leftPd[i] = preDelay[wrap (preDelayWritePos - delay + i)];
            rightPd[i] = preDelay[wrap (preDelayWritePos - delay + chunkFrames + i)];
        }

        // f weights the old taps. It is 1 in a fade's first chunk, then falls by 1 /
        // crossfadeChunks per chunk; with 768 chunks the second chunk uses 767 / 768. Changing the
        // form of the blend can change the rounding and break the bit-exact comparison.
        const float f = crossfadeRemaining > 0.0f ? crossfadeRemaining / crossfadeChunks : 0.0f;
        float taps[numLines][3][chunkFrames];

        for (int j = 0; j < numLines; ++j)
        {
            const auto& line = active[(size_t) j];
            const float tapValues[3] { line.tapA, line.tapB, line.tapC };

            for (int t = 0; t < 3; ++t)
            {
                // A new tap t reads from writePos - 1 - |(int)(t - 1)|: tap 699.01 starts 699
                // samples back, and a zero tap starts 2 back. A frozen tap n reads from writePos -
                // n when positive and from writePos + n - 2 otherwise, so n = 0 also starts 2
                // back.
                const int start = writePos - 1 - std::abs ((int) (tapValues[t] - 1.0f));
                const int n = fadeTaps[j][t];
                const int oldStart = n > 0 ? writePos - n : writePos + n - 2;

                for (int i = 0; i < chunkFrames; ++i)
                {
                    // A tap of 5 starts 5 back, so it reads ring samples for its first five frames
                    // and zero after that.
                    const float x = lineSample (j, start + i);
                    const float old = lineSample (j, oldStart + i);
                    taps[j][t][i] = crossfadeRemaining > 0.0f ? (old - x) * f + x : x;
                }
            }
        }

        // The count drops only after this chunk's taps have used f, so a fade's first chunk uses f
        // = 1.
        if (crossfadeRemaining > 0.0f)
            crossfadeRemaining -= 1.0f;

        float accL[chunkFrames] {}, accR[chunkFrames] {}, written[numLines][chunkFrames];
        const float d = densityCoeff;

        for (int j = 0; j < numLines; ++j)
        {
            const auto& line = active[(size_t) j];
            // Even lines are fed the right pre-delayed channel, and odd lines the left.
            const float* x = j % 2 == 0 ? rightPd : leftPd;
            float y = lineOutput[j];

            for (int i = 0; i < chunkFrames; ++i)
            {
                // y carries each line's output across chunks. The ring receives the input plus the
                // previous sample's output, clamped to -1..1.
                float v = line.lineInputGain * x[i] + y;
                v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
                written[j][i] = v;

                // x2 mixes the long tap with the middle tap weighted by density. lo and hi are
                // one-pole smoothings of x2, and the bands x2 - hi, hi - lo and lo add back to x2
                // when both factors are 1; density times the short tap is then subtracted.
                const float x2 = line.feedbackGain * taps[j][2][i] + (d * line.feedbackGain) * taps[j][1][i];
                const float lo = (1.0f - line.lowCoeff) * x2 + lowState[j];
                lowState[j] = line.lowCoeff * lo;
                const float hi = (1.0f - line.highCoeff) * x2 + highState[j];
                highState[j] = line.highCoeff * hi;
                // The grouping stays as written because outputs are compared bit for bit, and
                // regrouping can change the rounding.
                const float next = ((x2 - hi) * line.highBandFactor + (lo * line.lowBandFactor + (hi - lo)))
                                   - d * taps[j][0][i];

                // The accumulators take y before it is replaced, so each output sample carries the
                // line's value from the step before.
                accL[i] += Reverb::lineTable.leftSign[j] * y;
                accR[i] += Reverb::lineTable.rightSign[j] * y;
                y = next;
            }

            lineOutput[j] = y;
        }

        for (int i = 0; i < chunkFrames; ++i)
        {
            // c subtracts an eighth of the summed pre-delayed inputs from both wet channels.
            const float c = (leftPd[i] + rightPd[i]) * -0.125f;
            const float wetL = ((accL[i] + c) * outputScale) * mix;
            const float wetR = ((accR[i] + c) * outputScale) * mix;
            out[2 * i] = in[2 * i] * dryGain + wetL;
            out[2 * i + 1] = dryGain * in[2 * i + 1] + wetR;
        }

        // Rings are written only after every line's taps have been read, which is why taps
        // reaching into this chunk see silence.
        for (int j = 0; j < numLines; ++j)
            for (int i = 0; i < chunkFrames; ++i)
                rings[(size_t) j][wrap (writePos + i)] = written[j][i];

        writePos = (int) wrap (writePos + chunkFrames);
    }

private:
    static constexpr int ringLength = 1 << 17;
    // 1 << 17 is 131072 positions. wrap maps negative positions into range: wrap(-5) = 131067.
    static size_t wrap (int index) { return (size_t) ((index % ringLength + ringLength) % ringLength); }

    float lineSample (int line, int position) const
    {
        return position < writePos ? rings[(size_t) line][wrap (position)] : 0.0f;
    }

    double sr;
    float outputScale;
    std::vector<std::vector<float>> rings = std::vector<std::vector<float>> (numLines, std::vector<float> (ringLength));
    std::vector<float> preDelay = std::vector<float> (ringLength);
    int writePos = 0, preDelayWritePos = 0;
    Reverb::LineSet active {}, staged {};
    // Frozen old taps per line, in tapA, tapB, tapC order; they start at zero, like a fresh
    // processor's fade taps.
    int fadeTaps[numLines][3] {};
    bool stagedReady = false;
    // 512 matches the crossfade length that a fresh processor reports.
    float crossfadeChunks = 512, crossfadeRemaining = 0, densityCoeff = 0;
    float lineOutput[numLines] {}, lowState[numLines] {}, highState[numLines] {};
};

// One parameter change: at the start of block number block, the parameter id is set to value.
struct Change
{
    int block;
    const char* id;
    float value;
};

// Room changes arrive while earlier crossfades still run, so some wait; pre-delay and
// mix act at once; a loud stretch drives the lines into their clamp. The later changes
// come after the line rings and the pre-delay ring have wrapped at every rate.
const std::vector<Change> manyChanges {
    { 40, "size", 0.95f },      { 40, "pre-delay", 25.0f }, { 60, "density", 0.2f },    { 90, "decay", 0.6f },
    { 90, "mix", 0.6f },        { 150, "size", 0.5f },      { 150, "input", 0.7f },     { 200, "pre-delay", 320.0f },
    { 200, "mix", 0.3f },       { 220, "output", 1.2f },    { 230, "density", 0.0f },   { 260, "size", 0.7f },
    { 330, "size", 1.0f },      { 330, "density", 0.8f },   { 420, "decay", 0.3f },     { 480, "size", 0.833f },
    { 500, "pre-delay", 100.0f }, { 560, "size", 0.4f },    { 600, "mix", 1.0f },
};

// Compares bit patterns, so -0 against +0 counts as a mismatch, and two NaNs with the same bits
// count as equal, unlike == on floats.
uint32_t bitsOf (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// The processor and the scalar model side by side on noise in 512-frame blocks with
// the given changes; every output sample must carry the same bits. Returns how many
// re-initialisations swapped a new set in.
int compareWithModel (double rate, int blocks, const std::vector<Change>& changes)
{
    constexpr int blockSize = 512;

    auto processor = makeProcessor (rate, blockSize);
    ProcessorProbe probe (*processor);
    ScalarNetwork model (rate, 0.971007823944091796875f);
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> interleaved (2 * blockSize), expected (2 * blockSize);
    int swaps = 0;

    for (int b = 0; b < blocks; ++b)
    {
        for (const auto& change : changes)
            if (change.block == b)
                setParameter (*processor, change.id, change.value);

        // Blocks 100 to 109 use peak 6 instead of 0.5.
        const float amplitude = b >= 100 && b < 110 ? 6.0f : 0.5f;

        for (int i = 0; i < blockSize; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);

        // Parameters are read after this block's changes and before processing, which makes them
        // the values the processor uses. The model applies input gain before it runs and output
        // gain after, since it has neither gain.
        const float gainIn = getParameter (*processor, "input");
        const float gainOut = getParameter (*processor, "output");
        const float mix = getParameter (*processor, "mix");
        const float preDelay = getParameter (*processor, "pre-delay");
        const float density = getParameter (*processor, "density");
        // Read before processBlock: a pending staging is swapped in at the block's first chunk
        // only if no fade is left.
        const bool reinitialises = probe.crossfadeRemaining() == 0.0f && probe.reinitPending() == 1;

        for (int i = 0; i < blockSize; ++i)
            for (int channel = 0; channel < 2; ++channel)
                interleaved[(size_t) (2 * i + channel)] = buffer.getSample (channel, i) * gainIn;

        processor->processBlock (buffer, midi);

        // The block's first chunk swapped in what the re-initialisation staged.
        if (reinitialises)
        {
            // activeSet holds the swapped-in set only after processBlock. The model still has the
            // old set active, so stage freezes the old taps.
            model.stage (probe.activeSet(), probe.crossfadeChunks(), density);
            ++swaps;
        }

        for (int c = 0; c < blockSize / chunkFrames; ++c)
            model.chunk (interleaved.data() + 2 * chunkFrames * c, expected.data() + 2 * chunkFrames * c, mix, preDelay);

        for (int i = 0; i < blockSize; ++i)
            for (int channel = 0; channel < 2; ++channel)
            {
                const float want = expected[(size_t) (2 * i + channel)] * gainOut;
                const float got = buffer.getSample (channel, i);

                // The first mismatch ends the run and returns the swaps counted so far, so only
                // the first differing sample is reported.
                if (bitsOf (got) != bitsOf (want))
                {
                    ADD_FAILURE() << "frame " << b * blockSize + i << " channel " << channel << ": " << got
                                  << " instead of " << want;
                    return swaps;
                }
            }
    }

    return swaps;
}

TEST (ReverbKernel, ProcessorFollowsScalarModelAcrossRingWraps)
{
    // 640 blocks are 327,680 frames: more than six passes through a line ring and more
    // than one through the pre-delay ring (245,776 frames) at every rate.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        // At least eight swaps must occur, so the comparison covers crossfades and not just steady
        // processing.
        EXPECT_GE (compareWithModel (rate, 640, manyChanges), 8) << "the room changes must have crossfaded";
    }
}

TEST (ReverbKernel, TapsShorterThanAChunkReadSilenceWhereTheChunkWillWrite)
{
    // At 8 kHz the smallest room's short tap falls under 16 samples, so part of its reads land in
    // the chunk being written.
    constexpr double rate = 8000.0;
    const std::vector<Change> smallestRoom { { 0, "size", 0.33f }, { 0, "decay", 0.212f }, { 0, "density", 0.8f } };

    // This processor only checks that precondition; compareWithModel builds its own and sets the
    // same size at block 0.
    auto processor = makeProcessor (rate);
    setParameter (*processor, "size", 0.33f);
    ProcessorProbe probe (*processor);
    probe.calculateAndStage();
    ASSERT_LT (probe.stagedSet()[0].tapA, 16.0f) << "the smallest room at 8 kHz must have a short tap";

    // 150 blocks are 76,800 frames, more than one pass through a line ring.
    static_assert (150 * 512 > Reverb::ringLength);
    // The swap count is ignored here; only bit equality matters.
    compareWithModel (rate, 150, smallestRoom);
}

// Fills every ring with noise around the write positions and runs chunks, with and
// without a crossfade, on one instruction set.
struct KernelRun
{
    // sums holds accL and then accR for each chunk in turn, written holds each line's ring over
    // the written span, and state is the line state after the last chunk.
    std::vector<float> sums, written;
    Reverb::LineState state;
};

KernelRun runKernel (Reverb::InstructionSet set, Reverb::DelayMemory& memory)
{
    constexpr int start = 40000, chunks = 64;
    // The written span ends inside the ring without wrapping, so it can be copied out in one
    // piece.
    static_assert (start + chunks * chunkFrames < Reverb::ringLength);
    juce::Random random (3);

    // Each call reseeds with 3 and refills the same region, and the test passes one DelayMemory to
    // every run, so all runs start from the same ring contents.
    for (int j = 0; j < numLines; ++j)
        for (int i = 0; i < start + chunks * chunkFrames; ++i)
            memory.line (j)[i] = random.nextFloat() * 2.0f - 1.0f;

    for (int i = 0; i < 2 * chunks * chunkFrames; ++i)
        memory.preDelay()[i] = random.nextFloat() * 2.0f - 1.0f;

    Reverb::LineSet lines {};
    int fades[3][numLines];

    for (int j = 0; j < numLines; ++j)
    {
        auto& line = lines[(size_t) j];
        // tapA is at least 16 and tapC at most 51996, just under the 51997.01 that the coefficient
        // test finds for the longest line.
        line.tapA = 16.0f + random.nextFloat() * 3000.0f;
        line.tapB = 16.0f + random.nextFloat() * 20000.0f;
        line.tapC = 16.0f + random.nextFloat() * 51980.0f;
        line.lineInputGain = random.nextFloat() * 0.25f;
        line.feedbackGain = random.nextFloat();
        line.lowBandFactor = random.nextFloat() * 2.0f;
        line.lowCoeff = random.nextFloat();
        line.highCoeff = random.nextFloat();
        line.highBandFactor = random.nextFloat();

        for (auto& fade : fades)
            fade[j] = random.nextInt (Reverb::longestLineRead + 11) - 10;
    }

    Reverb::LineBank bank {};
    bank.setLines (lines);
    bank.setFadeTaps (fades[0], fades[1], fades[2]);
    std::copy (std::begin (Reverb::lineTable.leftSign), std::end (Reverb::lineTable.leftSign), bank.leftSign);
    std::copy (std::begin (Reverb::lineTable.rightSign), std::end (Reverb::lineTable.rightSign), bank.rightSign);

    KernelRun run;

    for (int j = 0; j < numLines; ++j)
    {
        run.state.lineOutput[j] = random.nextFloat() - 0.5f;
        run.state.lowState[j] = random.nextFloat() - 0.5f;
        run.state.highState[j] = random.nextFloat() - 0.5f;
        // Every line writes from start, so taps look back into the noise before it.
        memory.writePos()[j] = start;
    }

    const float* preDelayed = memory.preDelay();

    for (int c = 0; c < chunks; ++c)
    {
        // The last value starts at 1 and drops by 1/64 per chunk for the first 32 chunks, reaching
        // 33/64, then becomes 0, so half the run crossfades and half does not.
        const Reverb::ChunkInput input { preDelayed + 32 * c, preDelayed + 32 * c + chunkFrames, 0.45f,
                                         c < chunks / 2 ? 1.0f - (float) c / chunks : 0.0f };
        float accL[chunkFrames], accR[chunkFrames];
        Reverb::runLinesWith (set, bank, run.state, memory, input, accL, accR);
        run.sums.insert (run.sums.end(), std::begin (accL), std::end (accL));
        run.sums.insert (run.sums.end(), std::begin (accR), std::end (accR));
    }

    for (int j = 0; j < numLines; ++j)
        run.written.insert (run.written.end(), memory.line (j) + start, memory.line (j) + start + chunks * chunkFrames);

    return run;
}

TEST (ReverbKernel, InstructionSetsAgree)
{
    Reverb::DelayMemory memory;
    // The baseline run is the reference; the other sets must match it exactly, element by element.
    const auto reference = runKernel (Reverb::InstructionSet::baseline, memory);

    for (auto set : { Reverb::InstructionSet::avx2, Reverb::InstructionSet::avx512 })
    {
        // Sets the CPU lacks are skipped, so on such a machine only the baseline runs.
        if (! Reverb::isSupported (set))
            continue;

        const auto run = runKernel (set, memory);
        SCOPED_TRACE ((int) set);
        EXPECT_EQ (run.sums, reference.sums);
        EXPECT_EQ (run.written, reference.written);

        for (int j = 0; j < numLines; ++j)
        {
            EXPECT_EQ (run.state.lineOutput[j], reference.state.lineOutput[j]);
            EXPECT_EQ (run.state.lowState[j], reference.state.lowState[j]);
            EXPECT_EQ (run.state.highState[j], reference.state.highState[j]);
        }
    }
}
} // namespace
