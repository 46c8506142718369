// The round level meter: level smoothing, the rings it draws, and how often
// block processing feeds it.

#include "ProcessorProbe.h"
#include "Rendering.h"
#include "RoundMeter.h"

#include <gtest/gtest.h>

// Each update sets a level to half of |sum| / 50 plus half of the previous level. Input: 100 gives
// 1.0, then 100 gives 1.0 + 0.5 = 1.5, then 0 gives 0.75.
TEST (RoundMeter, AveragesEachUpdateWithTheLastOne)
{
    RoundMeter meter;
    meter.updateLevels (100.0f, -100.0f);
    EXPECT_FLOAT_EQ (meter.getInputLevel(), 1.0f);
    EXPECT_FLOAT_EQ (meter.getOutputLevel(), 1.0f) << "a negative sum counts by its magnitude";

    meter.updateLevels (100.0f, 0.0f);
    EXPECT_FLOAT_EQ (meter.getInputLevel(), 1.5f);
    EXPECT_FLOAT_EQ (meter.getOutputLevel(), 0.5f);

    meter.updateLevels (0.0f, 0.0f);
    EXPECT_FLOAT_EQ (meter.getInputLevel(), 0.75f);
    EXPECT_FLOAT_EQ (meter.getOutputLevel(), 0.25f);
}

// The output rings grow outward by one pixel per ring from the 14-pixel square at (7, 7). The
// input rings shrink by one pixel per ring, and their corner moves in every second ring.
TEST (RoundMeter, DrawsFadingRingsOutwardAndInward)
{
    RoundMeter meter;
    meter.setSize (28, 28);
    // Sums of 2000 give levels of 20, scaled to 12.75: more than the base radius of 7.
    meter.updateLevels (2000.0f, 2000.0f);

    const auto output = meter.ringsForOutput();
    ASSERT_EQ (output.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (output[(size_t) i].square, juce::Rectangle<float> ((float) (7 - i), (float) (7 - i), (float) (14 + 2 * i), (float) (14 + 2 * i)));

    const float inputCorners[] { 7, 7, 8, 8, 9, 9, 10, 10 };
    const auto input = meter.ringsForInput();
    ASSERT_EQ (input.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (input[(size_t) i].square, juce::Rectangle<float> (inputCorners[i], inputCorners[i], (float) (14 - i), (float) (14 - i)));

    // The innermost output ring is fully opaque, and alpha falls toward the outer rings.
    EXPECT_EQ (output[0].colour.getAlpha(), 255);
    EXPECT_EQ (output[0].colour.withAlpha ((juce::uint8) 255), juce::Colour (0xFFF48200));
    EXPECT_EQ (input[0].colour.withAlpha ((juce::uint8) 255), juce::Colour (0xFF17788B));
    EXPECT_LT (output[7].colour.getAlpha(), output[1].colour.getAlpha());
}

TEST (RoundMeter, RingAlphaFollowsTheScaledLevel)
{
    RoundMeter meter;
    meter.setSize (28, 28);
    // Two updates from zero: level = sum/50 * 0.5 + 0; choose the sum so scaled is exactly 10.
    const float level = 10.0f / (0.25f * 2.55f);
    // One update from zero yields sum / 50 * 0.5, so a sum of level * 100 sets the level to level.
    // Scaling by 0.25 * 2.55 then gives exactly 10.
    meter.updateLevels (0.0f, level * 2.0f * 50.0f);
    const auto rings = meter.ringsForOutput();
    ASSERT_GE (rings.size(), 4u);
    EXPECT_EQ (rings[3].colour.getAlpha(), 178);
}

// A meter without a size draws only empty squares even at large sums. A sized meter that never got
// an update draws every ring fully transparent.
TEST (RoundMeter, QuietOrUnsizedMetersDrawNothingVisible)
{
    RoundMeter unsized;
    unsized.updateLevels (5000.0f, 5000.0f);
    for (const auto& ring : unsized.ringsForOutput())
        EXPECT_TRUE (ring.square.isEmpty());

    RoundMeter quiet;
    quiet.setSize (28, 28);
    for (const auto& rings : { quiet.ringsForOutput(), quiet.ringsForInput() })
        for (const auto& ring : rings)
            EXPECT_EQ (ring.colour.getAlpha(), 0);
}

// The meter updates once more than 2000 frames have been summed. For 512-sample blocks, 3 blocks
// give 1536 frames and 4 give 2048, so updates come after every 4th block. Blocks of 2000 need two
// (4000 frames), and 2001 needs one.
TEST (RoundMeter, BlockProcessingUpdatesItOnceMoreThan2000FramesWereSummed)
{
    struct Case
    {
        int blockSize;
        int blocksPerUpdate;
    };

    for (const auto& c : { Case { 512, 4 }, Case { 4096, 1 }, Case { 2000, 2 }, Case { 2001, 1 } })
    {
        SCOPED_TRACE (c.blockSize);
        auto processor = makeProcessor (48000.0, c.blockSize);
        const auto input = noise (c.blockSize);
        std::vector<int> updatedAfter;
        float lastLevel = 0.0f;

        for (int block = 1; block <= 8; ++block)
        {
            processInBlocks (*processor, input, c.blockSize);

            // An update is noticed only as a change in the input level. The noise input keeps
            // successive sums from being equal.
            if (processor->roundMeter->getInputLevel() != lastLevel)
            {
                updatedAfter.push_back (block);
                lastLevel = processor->roundMeter->getInputLevel();
            }
        }

        std::vector<int> expected;
        // The expected blocks are the multiples of blocksPerUpdate up to 8.
        for (int block = c.blocksPerUpdate; block <= 8; block += c.blocksPerUpdate)
            expected.push_back (block);

        EXPECT_EQ (updatedAfter, expected);
    }
}

TEST (RoundMeter, ReceivesPlainSumsOfInputAndOutputMagnitudes)
{
    auto processor = makeProcessor (48000.0, 4096);
    setParameter (*processor, "mix", 0.0f);
    // Only channel 0 gets the alternating ±0.25 signal, so its magnitude sum is 4096 * 0.25 =
    // 1024. One update from zero gives 1024 / 50 * 0.5 = 10.24.
    auto input = silence (4096);
    for (int i = 0; i < 4096; ++i)
        input.at (i, 0) = (i % 2 == 0) ? 0.25f : -0.25f;

    processInBlocks (*processor, input, 4096);
    // Sum of |x| is 1024 on the left; the level is half of sum / 50.
    EXPECT_FLOAT_EQ (processor->roundMeter->getInputLevel(), 1024.0f / 50.0f * 0.5f);
    // With mix at 0 the output sum equals the input sum here, so both levels are the same.
    EXPECT_FLOAT_EQ (processor->roundMeter->getOutputLevel(), 1024.0f / 50.0f * 0.5f);
}
