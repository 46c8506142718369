// Block processing through the delay network: impulse response, mix, pre-delay,
// bypass, mono, gains, odd and oversized blocks, denormal-free tails.

#include "ProcessorProbe.h"
#include "Rendering.h"

#include <gtest/gtest.h>

namespace
{
constexpr int settleFrames = 20000; // longer than the first crossfade at the default size

// A silent stereo signal with one sample of value at frame settleFrames on the chosen channel;
// frames must exceed settleFrames.
Signal impulseAfterSettling (int frames, float value = 1.0f, int channel = 0)
{
    auto input = silence (frames);
    input.at (settleFrames, channel) = value;
    return input;
}

// First frame from start onwards whose sample on channel is not exactly zero, or -1 when there is
// none.
int firstNonZeroFrom (const Signal& signal, int start, int channel)
{
    for (int i = start; i < signal.frames(); ++i)
        if (signal.at (i, channel) != 0.0f)
            return i;
    return -1;
}
} // namespace

TEST (Processing, ImpulseResponseOfTheDefaultRoom)
{
    auto processor = makeProcessor();
    const auto output = processInBlocks (*processor, impulseAfterSettling (settleFrames + 2000), 512);

    for (int i = 0; i < settleFrames; ++i)
        ASSERT_EQ (output.at (i, 0), 0.0f) << "silence in an empty network gives exact silence";

    // Golden values: at the impulse both outputs carry the same direct wet share, the next
    // non-zero sample follows 750 frames later, and on the left the one after that at 785.
    EXPECT_NEAR (output.at (settleFrames, 0), -0.1213760f, 1e-7f);
    EXPECT_NEAR (output.at (settleFrames, 1), -0.1213760f, 1e-7f);
    EXPECT_EQ (firstNonZeroFrom (output, settleFrames + 1, 0), settleFrames + 750);
    EXPECT_EQ (firstNonZeroFrom (output, settleFrames + 1, 1), settleFrames + 750);
    EXPECT_NEAR (output.at (settleFrames + 750, 0), -0.0635939f, 1e-7f);
    EXPECT_NEAR (output.at (settleFrames + 750, 1), -0.0635939f, 1e-7f);
    EXPECT_EQ (firstNonZeroFrom (output, settleFrames + 751, 0), settleFrames + 785);
}

TEST (Processing, MixBlendsDryAndWet)
{
    {
        auto processor = makeProcessor();
        setParameter (*processor, "mix", 0.5f);
        const auto output = processInBlocks (*processor, impulseAfterSettling (settleFrames + 16), 512);
        // Dry 1 and wet -0.121376, each weighted 0.5, give 0.5 - 0.060688 = 0.439312 on the left;
        // the right had no dry input, so only the half wet share, -0.060688, remains.
        EXPECT_NEAR (output.at (settleFrames, 0), 0.4393120f, 1e-7f);
        EXPECT_NEAR (output.at (settleFrames, 1), -0.0606880f, 1e-7f);
    }
    {
        auto processor = makeProcessor();
        setParameter (*processor, "mix", 0.0f);
        const auto input = noise (48000);
        const auto output = processInBlocks (*processor, input, 512);
        // Compared sample for sample, so at mix 0 the wet path may not add even rounding.
        EXPECT_EQ (output.samples, input.samples) << "mix 0 passes the input through exactly";
        EXPECT_EQ (ProcessorProbe (*processor).dryGain(), 1.0f);
    }
}

TEST (Processing, PreDelayRoundsDownToWholeChunks)
{
    struct Case
    {
        double rate;
        float milliseconds;
        int frames;
    };

    // The expected counts are whole multiples of 16: 1 ms at 44.1 kHz is 44.1 frames, rounded down
    // to 32, while 48 kHz gives exactly 48 and 320 ms gives 15360.
    for (const auto& c : { Case { 48000.0, 0.0f, 0 }, Case { 48000.0, 1.0f, 48 }, Case { 44100.0, 1.0f, 32 },
                           Case { 48000.0, 320.0f, 15360 }, Case { 44100.0, 320.0f, 14112 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.milliseconds) + " ms");
        auto processor = makeProcessor (c.rate);
        setParameter (*processor, "pre-delay", c.milliseconds);
        const auto output = processInBlocks (*processor, impulseAfterSettling (settleFrames + 16000), 512);
        // The first wet sample is the pre-delayed input's direct share.
        EXPECT_EQ (firstNonZeroFrom (output, 0, 0), settleFrames + c.frames);
        // The right output there keeps the value it has without pre-delay, so pre-delay shifts the
        // wet signal without scaling it.
        EXPECT_NEAR (output.at (settleFrames + c.frames, 1), -0.1213760f, 1e-7f);
    }
}

TEST (Processing, EitherInputReachesBothOutputs)
{
    auto processor = makeProcessor();
    // Impulse on the right input only; both outputs must gather energy from the following frame
    // on.
    const auto output = processInBlocks (*processor, impulseAfterSettling (settleFrames + 4000, 1.0f, 1), 512);
    float energyLeft = 0, energyRight = 0;

    for (int i = settleFrames + 1; i < output.frames(); ++i)
    {
        energyLeft += output.at (i, 0) * output.at (i, 0);
        energyRight += output.at (i, 1) * output.at (i, 1);
    }

    EXPECT_GT (energyLeft, 1e-4f);
    EXPECT_GT (energyRight, 1e-4f);
}

TEST (Processing, BypassReturnsTheBlockUntouchedAndDefersReinitialisation)
{
    auto processor = makeProcessor();
    ProcessorProbe probe (*processor);
    setParameter (*processor, "bypass", 1.0f);
    const auto meterBefore = processor->roundMeter->getInputLevel();

    const auto input = noise (8192);
    const auto output = processInBlocks (*processor, input, 512);

    // Under bypass the block passes through unchanged, the input meter stays put, and the
    // reinitialisation asked for by the parameter change stays pending with nothing staged.
    EXPECT_EQ (output.samples, input.samples);
    EXPECT_EQ (probe.reinitPending(), 1);
    EXPECT_EQ (probe.stagedReady(), 0);
    EXPECT_EQ (processor->roundMeter->getInputLevel(), meterBefore);

    // One 16-frame block after bypass ends clears the pending reinitialisation.
    setParameter (*processor, "bypass", 0.0f);
    processInBlocks (*processor, silence (16), 16);
    EXPECT_EQ (probe.reinitPending(), 0);
}

TEST (Processing, BypassFreezesTheTailAndResumesIt)
{
    auto reference = makeProcessor();
    auto paused = makeProcessor();
    const auto input = impulseAfterSettling (settleFrames + 4096);

    const auto expected = processInBlocks (*reference, input, 512);

    // Splits the input after settleFrames + 2048 frames; each frame holds two samples, hence the
    // factor 2.
    const auto firstPart = Signal { 2, { input.samples.begin(), input.samples.begin() + 2 * (settleFrames + 2048) } };
    const auto secondPart = Signal { 2, { input.samples.begin() + 2 * (settleFrames + 2048), input.samples.end() } };
    auto output = processInBlocks (*paused, firstPart, 512);
    setParameter (*paused, "bypass", 1.0f);
    // Noise fed while bypassed must neither enter the network nor advance it, so the joined output
    // equals the uninterrupted run exactly.
    processInBlocks (*paused, noise (4096), 512);
    setParameter (*paused, "bypass", 0.0f);
    const auto rest = processInBlocks (*paused, secondPart, 512);
    output.samples.insert (output.samples.end(), rest.samples.begin(), rest.samples.end());

    EXPECT_EQ (output.samples, expected.samples);
}

TEST (Processing, MonoFeedsBothSidesAndReturnsTheLeftOutput)
{
    const auto monoInput = noise (12000, 1);
    auto stereoInput = silence (12000);

    for (int i = 0; i < 12000; ++i)
        stereoInput.at (i, 0) = stereoInput.at (i, 1) = monoInput.at (i, 0);

    auto monoProcessor = makeProcessor();
    auto stereoProcessor = makeProcessor();
    const auto monoOutput = processInBlocks (*monoProcessor, monoInput, 512);
    const auto stereoOutput = processInBlocks (*stereoProcessor, stereoInput, 512);

    // The mono left output must equal the stereo left output exactly.
    for (int i = 0; i < 12000; ++i)
        ASSERT_EQ (monoOutput.at (i, 0), stereoOutput.at (i, 0)) << i;

    EXPECT_FLOAT_EQ (monoProcessor->roundMeter->getOutputLevel(), stereoProcessor->roundMeter->getOutputLevel())
        << "the output sum counts both sides of the reverb";
}

TEST (Processing, GainsScaleInputAndOutput)
{
    auto silent = makeProcessor();
    setParameter (*silent, "output", 0.0f);
    const auto input = noise (8192);
    // Output gain 0 silences every sample exactly.
    const auto muted = processInBlocks (*silent, input, 512);

    for (auto sample : muted.samples)
        ASSERT_EQ (sample, 0.0f);

    setParameter (*silent, "output", 1.0f);
    // Same processor, input now muted: the tail left by the first pass must still come out.
    setParameter (*silent, "input", 0.0f);
    const auto tail = processInBlocks (*silent, input, 512);
    float energy = 0;
    for (auto sample : tail.samples)
        energy += sample * sample;
    EXPECT_GT (energy, 0.0f) << "the network kept running under the muted output, and its tail remains";
}

TEST (Processing, AnyBlockLengthGivesTheSameAudio)
{
    // Longer than one pass through a line ring. The largest room at 384 kHz reads
    // almost a ring length back; the smallest at 8 kHz has taps shorter than a chunk.
    struct Room
    {
        double rate;
        float size;
    };

    const Room rooms[] { { 48000.0, 0.833f }, { 384000.0, 1.0f }, { 8000.0, 0.33f } };
    const auto input = noise (60000);

    // Lengths are cycled by call index; they include single frames, 15 and 17, an irregular mix,
    // and {0, 23}, which interleaves empty blocks.
    const std::vector<std::vector<int>> patterns {
        { 1 }, { 15 }, { 17 }, { 100, 37, 512, 3, 1000, 16, 7 }, { 31, 33 }, { 0, 23 },
    };

    for (const auto& room : rooms)
    {
        auto reference = makeProcessor (room.rate);
        setParameter (*reference, "size", room.size);
        // The reference processes in 512-frame blocks; every pattern must match it sample for
        // sample.
        const auto expected = processInBlocks (*reference, input, 512);

        for (const auto& pattern : patterns)
        {
            SCOPED_TRACE (juce::String (room.rate) + " Hz, "
                          + (pattern.size() == 1 ? juce::String (pattern[0]) : juce::String ("mixed pattern ") + juce::String (pattern[0])));
            auto processor = makeProcessor (room.rate);
            setParameter (*processor, "size", room.size);
            const auto output = process (*processor, input, [&pattern] (int index)
                                         { return pattern[(size_t) index % pattern.size()]; });
            ASSERT_EQ (output.samples, expected.samples);
        }
    }
}

TEST (Processing, OversizedBlocksAreProcessedInSlices)
{
    const auto input = noise (100000);
    auto reference = makeProcessor();
    auto processor = makeProcessor();

    const auto expected = processInBlocks (*reference, input, 512);
    // A 70003-frame block, then 29997, covering all 100000 frames; the result must equal 512-frame
    // processing.
    const auto output = process (*processor, input, [] (int index) { return index == 0 ? 70003 : 29997; });

    EXPECT_EQ (output.samples, expected.samples);
}

TEST (Processing, EmptyBlockOnlyReinitialises)
{
    auto processor = makeProcessor();
    ProcessorProbe probe (*processor);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor->processBlock (empty, midi);

    // After a zero-frame block nothing is pending, a set is staged and no crossfade runs.
    EXPECT_EQ (probe.reinitPending(), 0);
    EXPECT_EQ (probe.stagedReady(), 1);
    EXPECT_EQ (probe.crossfadeRemaining(), 0.0f);
}

TEST (Processing, TailDecaysToExactSilence)
{
    auto processor = makeProcessor();
    auto input = silence (48000 * 40);
    // 4800 frames of a 0.8-amplitude sine on both channels, then silence up to 40 × 48000 frames.
    for (int i = 0; i < 4800; ++i)
        input.at (i, 0) = input.at (i, 1) = std::sin ((float) i * 0.05f) * 0.8f;

    // Flushing subnormals lets the damping filters reach 0 instead of lingering.
    const auto output = processInBlocks (*processor, input, 512);
    // The final 48000 frames of the left output must be exactly zero.
    const int lastSecond = output.frames() - 48000;

    for (int i = lastSecond; i < output.frames(); ++i)
        ASSERT_EQ (output.at (i, 0), 0.0f) << i;
}

TEST (Processing, ParameterChangesTakeEffectAfterTheCrossfade)
{
    auto processor = makeProcessor();
    ProcessorProbe probe (*processor);
    // 20000 frames of noise let the first crossfade finish.
    processInBlocks (*processor, noise (20000), 512);
    ASSERT_EQ (probe.crossfadeRemaining(), 0.0f);

    setParameter (*processor, "size", 0.5f);
    // Changing size only marks a reinitialisation; the next block starts the crossfade, and the
    // active set's first tapC then matches the staged one.
    EXPECT_EQ (probe.reinitPending(), 1);
    processInBlocks (*processor, noise (512), 512);
    EXPECT_EQ (probe.reinitPending(), 0);
    EXPECT_GT (probe.crossfadeRemaining(), 0.0f);
    EXPECT_FLOAT_EQ (probe.activeSet()[0].tapC, ProcessorProbe (*processor).stagedSet()[0].tapC);

    // A change while the crossfade runs waits for it to end.
    setParameter (*processor, "decay", 0.6f);
    processInBlocks (*processor, noise (512), 512);
    // Still pending after another block, because the crossfade is still running.
    EXPECT_EQ (probe.reinitPending(), 1);
}
