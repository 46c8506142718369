// Parameter mapping and coefficient staging at the documented example points.

#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Builds a processor at the given rate with the given size and decay, then has the probe calculate
// and stage once, so the staged set can be read without processing any audio. Decay is a parameter
// value, not seconds: 0.33 gives about 0.977 s below.
std::unique_ptr<PluginProcessor> stagedAt (double rate, float size, float decay)
{
    auto processor = makeProcessor (rate);
    setParameter (*processor, "size", size);
    setParameter (*processor, "decay", decay);
    ProcessorProbe (*processor).calculateAndStage();
    return processor;
}
} // namespace

TEST (ReverbCoefficients, DefaultRoomAt48k)
{
    auto processor = stagedAt (48000.0, 0.833f, 0.33f);
    const ProcessorProbe probe (*processor);

    EXPECT_NEAR (probe.roomVolume(), 99540.5f, 1.0f);
    EXPECT_NEAR (probe.decayTime(), 0.97724f, 1e-5f);
    // The low band decays at the same rate as the rest here, which agrees with the lowBandFactor
    // of 1 below.
    EXPECT_EQ (probe.lowDecayTime(), probe.decayTime());
    // Compared exactly. The scalar model in the kernel test is built with the same literal, so
    // both tests pin the same value.
    EXPECT_EQ (probe.outputScale(), 0.971007823944091796875f);
    // 768 chunks is the band that CrossfadeLengthFollowsRoomSize gives for sizes 0.751 to 0.979,
    // and that band contains 0.833.
    EXPECT_EQ (probe.crossfadeChunks(), 768.0f);
    EXPECT_EQ (probe.stagedReady(), 1);

    const auto& line0 = probe.stagedSet()[0];
    // The taps keep a fraction of .01, and tapA + tapB = tapC - 0.99, as the shrink test checks:
    // 699.01 + 2312.01 = 3011.02 = 3012.01 - 0.99.
    EXPECT_FLOAT_EQ (line0.tapA, 699.01f);
    EXPECT_FLOAT_EQ (line0.tapB, 2312.01f);
    EXPECT_FLOAT_EQ (line0.tapC, 3012.01f);
    // Input gain is sqrt(ms / 252.34) * 0.25, with ms taken from tapC: 3012.01 / 48 = 62.75 ms
    // gives sqrt(0.2487) * 0.25 = 0.12467.
    EXPECT_NEAR (line0.lineInputGain, 0.12467f, 1e-5f);
    // Feedback gain is pow(0.001, seconds / decayTime), the gain that leaves 0.001 after decayTime
    // seconds of passes: pow(0.001, 0.06275 / 0.97724) = 0.64175.
    EXPECT_NEAR (line0.feedbackGain, 0.64175f, 1e-5f);
    // High band factor is pow(0.5, tapC / longest tapC): pow(0.5, 3012.01 / 5613.01) = 0.68939, so
    // the longest line gets exactly 0.5.
    EXPECT_NEAR (line0.highBandFactor, 0.68939f, 1e-5f);
    EXPECT_NEAR (line0.lowBandFactor, 1.0f, 1e-5f);

    const auto& line15 = probe.stagedSet()[15];
    EXPECT_FLOAT_EQ (line15.tapA, 1300.01f);
    EXPECT_FLOAT_EQ (line15.tapB, 4312.01f);
    EXPECT_FLOAT_EQ (line15.tapC, 5613.01f);
    EXPECT_EQ (line15.highBandFactor, 0.5f);

    for (const auto& line : probe.stagedSet())
    {
        // These two coefficients are the same for every line, so they do not depend on line
        // length.
        EXPECT_NEAR (line.lowCoeff, 0.98441f, 1e-5f);
        EXPECT_NEAR (line.highCoeff, 0.53348f, 1e-5f);
    }
}

TEST (ReverbCoefficients, ExtremeRooms)
{
    {
        // Smallest-room settings at 44.1 kHz: the short tap drops to 62 samples and the decay to
        // about 0.43 s.
        auto processor = stagedAt (44100.0, 0.33f, 0.212f);
        const ProcessorProbe probe (*processor);
        const auto& line0 = probe.stagedSet()[0];
        EXPECT_FLOAT_EQ (line0.tapA, 62.01f);
        EXPECT_FLOAT_EQ (line0.tapB, 209.01f);
        EXPECT_FLOAT_EQ (line0.tapC, 272.01f);
        EXPECT_NEAR (probe.roomVolume(), 95.5f, 0.1f);
        EXPECT_EQ (probe.crossfadeChunks(), 512.0f) << "a small room keeps the previous length";
        EXPECT_NEAR (probe.decayTime(), 0.4325f, 1e-3f);
    }
    {
        // Largest room with a long decay at 96 kHz. The longest line, 24227.01 samples, lasts
        // about 252.36 ms, just over the 252.34 ms at which input gain reaches 0.25; hence
        // 0.25001.
        auto processor = stagedAt (96000.0, 1.0f, 0.8f);
        const ProcessorProbe probe (*processor);
        EXPECT_EQ (probe.crossfadeChunks(), 1536.0f);
        EXPECT_FLOAT_EQ (probe.stagedSet()[15].tapC, 24227.01f);
        EXPECT_NEAR (probe.stagedSet()[15].lineInputGain, 0.25001f, 1e-5f);
        EXPECT_NEAR (probe.decayTime(), 25.12f, 0.01f);
    }
}

TEST (ReverbCoefficients, RoomsTooLongForTheRingsShrinkInProportion)
{
    // Above about 206 kHz the largest room's longest line would pass the longest tap.
    for (const double rate : { 220000.0, 384000.0, 768000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        auto processor = stagedAt (rate, 1.0f, 0.5f);
        const ProcessorProbe probe (*processor);
        const auto& lines = probe.stagedSet();
        const auto& longest = lines[Reverb::numLines - 1];
        // Every rate in the list lands on the same 51997.01 samples, so the longest line lasts
        // less time as the rate rises.
        EXPECT_NEAR (longest.tapC, 51997.01f, 0.01f) << "the longest line just fits";

        for (int j = 0; j < Reverb::numLines; ++j)
        {
            const auto& line = lines[(size_t) j];
            const auto& table = Reverb::lineTable;
            // These ratios keep the room's shape: line lengths relative to the longest match the
            // table, and each short tap keeps its share of its own line.
            EXPECT_NEAR (line.tapC / longest.tapC, table.lineLength[j] / table.lineLength[15], 1e-4f) << "line " << j;
            EXPECT_NEAR (line.tapA / line.tapC, table.shortOffset[j] / table.lineLength[j], 1e-3f) << "line " << j;
            // tapB makes up the rest of the line, so tapA plus tapB stays 0.99 below tapC.
            EXPECT_NEAR (line.tapB + line.tapA, line.tapC - 0.99f, 0.02f) << "line " << j;

            // The gains follow the line length in use, not the room's nominal one.
            const float milliseconds = line.tapC / (float) (rate / 1000.0);
            EXPECT_NEAR (line.feedbackGain, std::pow (0.001f, milliseconds / 1000.0f / probe.decayTime()), 1e-4f);
            EXPECT_NEAR (line.lineInputGain, std::sqrt (milliseconds / 252.34f) * 0.25f, 1e-4f);
            EXPECT_NEAR (line.lowBandFactor, 1.0f, 1e-5f);
            // pow(0.5, ratio) is exactly 0.5 for the longest line and moves towards 1 as a line
            // gets shorter.
            EXPECT_NEAR (line.highBandFactor, std::pow (0.5f, line.tapC / longest.tapC), 1e-4f);
        }
    }

    // At 192 kHz the largest room still fits as it is.
    auto processor = stagedAt (192000.0, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ (ProcessorProbe (*processor).stagedSet()[15].tapC, 48455.01f);
}

TEST (ReverbCoefficients, CrossfadeLengthFollowsRoomSize)
{
    // Sizes just either side of 0.5, 0.6, 0.75 and 0.98 pin where each band starts. Below 0.5 the
    // length is left as it was, which here is the fresh processor's 512.
    const std::pair<float, float> cases[] {
        { 0.499f, 512.0f }, { 0.501f, 192.0f }, { 0.600f, 192.0f }, { 0.601f, 384.0f }, { 0.750f, 384.0f },
        { 0.751f, 768.0f }, { 0.979f, 768.0f }, { 0.980f, 1536.0f }, { 1.0f, 1536.0f },
    };

    for (const auto& [size, chunks] : cases)
    {
        SCOPED_TRACE (size);
        EXPECT_EQ (ProcessorProbe (*stagedAt (48000.0, size, 0.33f)).crossfadeChunks(), chunks);
    }

    // The second half shows that a small size keeps the length set by an earlier, larger room,
    // instead of going back to 512.
    auto processor = stagedAt (48000.0, 0.9f, 0.33f);
    ProcessorProbe probe (*processor);
    EXPECT_EQ (probe.crossfadeChunks(), 768.0f);

    // Swap the staged set in so that a new staging is allowed, then shrink the room.
    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    buffer.clear();
    // The first block swaps in the staging made at creation and starts a crossfade. Staging is
    // refused while a crossfade runs, as the next test shows, so blocks keep running until it
    // ends.
    processor->processBlock (buffer, midi);
    while (probe.crossfadeRemaining() > 0.0f)
        processor->processBlock (buffer, midi);

    setParameter (*processor, "size", 0.4f);
    probe.calculateAndStage();
    EXPECT_EQ (probe.crossfadeChunks(), 768.0f);
}

TEST (ReverbCoefficients, StagingWaitsWhileACrossfadeRuns)
{
    auto processor = makeProcessor();
    ProcessorProbe probe (*processor);
    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    buffer.clear();
    // A fresh processor's first block swaps in the pending set and starts a crossfade; the ASSERT
    // confirms this before staging is tried.
    processor->processBlock (buffer, midi);
    ASSERT_GT (probe.crossfadeRemaining(), 0.0f);

    const auto chunksBefore = probe.crossfadeChunks();
    const auto stagedBefore = probe.stagedSet()[3].tapC;
    setParameter (*processor, "size", 1.0f);
    probe.calculateAndStage();

    // Size 1.0 would otherwise change both the chunk count and the taps, so unchanged values show
    // that the staging was held back.
    EXPECT_EQ (probe.crossfadeChunks(), chunksBefore);
    EXPECT_EQ (probe.stagedSet()[3].tapC, stagedBefore);
    EXPECT_EQ (probe.stagedReady(), 0);
}

TEST (ReverbCoefficients, FirstCrossfadeStartsFromZeroTaps)
{
    // A fresh processor has no active taps yet, so the first crossfade fades from taps of zero
    // towards the first staged set, over the initial 512 chunks.
    auto processor = makeProcessor();
    const ProcessorProbe probe (*processor);

    for (int j = 0; j < Reverb::numLines; ++j)
    {
        EXPECT_EQ (probe.activeSet()[(size_t) j].tapC, 0.0f);
        EXPECT_EQ (probe.fadeTapC()[j], 0);
    }

    EXPECT_EQ (probe.reinitPending(), 1);
    EXPECT_EQ (probe.crossfadeChunks(), 512.0f);
}
