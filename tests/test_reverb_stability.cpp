// The network and the meter against input that is not finite or far too loud, and the
// tail at the highest sample rates hosts offer.

#include "ProcessorProbe.h"
#include "Rendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

uint32_t bitsOf (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

bool frameIsFinite (const Signal& signal, int frame)
{
    return std::isfinite (signal.at (frame, 0)) && std::isfinite (signal.at (frame, 1));
}

std::unique_ptr<PluginProcessor> processorWith (double rate, std::initializer_list<std::pair<const char*, float>> settings)
{
    auto processor = makeProcessor (rate);

    // Settings are applied in order, before any audio is processed.
    for (const auto& [id, value] : settings)
        setParameter (*processor, id, value);

    return processor;
}

// The output peak of both channels from 10 s to 10.05 s after one second of noise
// at peak 0.25, processed in 512-frame blocks without keeping the whole signal.
float peakTenSecondsAfterNoise (juce::AudioProcessor& processor, double rate)
{
    constexpr int blockSize = 512;
    const auto noiseFrames = (juce::int64) rate;
    // The 11 s count from the start of the noise: one second of noise, then ten of silence. The
    // loop runs whole blocks, so the last block can pass tailTo and its extra frames are counted
    // too; at 352.8 kHz that is 440 frames.
    const auto tailFrom = (juce::int64) (rate * 11.0);
    const auto tailTo = (juce::int64) (rate * 11.05);

    juce::Random random (11);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;

    for (juce::int64 start = 0; start < tailTo; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, start + i < noiseFrames ? (random.nextFloat() * 2.0f - 1.0f) * 0.25f : 0.0f);

        processor.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
            if (start + i >= tailFrom)
                for (int channel = 0; channel < 2; ++channel)
                    peak = std::max (peak, std::abs (buffer.getSample (channel, i)));
    }

    return peak;
}
} // namespace

TEST (ReverbStability, SamplesThatAreNotFiniteEnterTheNetworkAsSilence)
{
    constexpr int burstStart = 30000, burstEnd = 30040;
    const std::initializer_list<std::pair<const char*, float>> settings { { "mix", 0.7f }, { "pre-delay", 20.0f },
                                                                         { "density", 0.8f } };

    auto hostile = noise (96000);
    auto clean = hostile;

    for (int frame = burstStart; frame < burstEnd; ++frame)
    {
        const float bad[] { notANumber, infinity, -infinity, -notANumber };
        // Within the burst each frame spoils one channel, alternating. Channel 0 gets NaN and
        // -inf, and channel 1 gets inf and -NaN; the clean copy holds 0 in the same slots.
        hostile.at (frame, frame % 2) = bad[frame % 4];
        clean.at (frame, frame % 2) = 0.0f;
    }

    // A lone bad sample in one channel, long after the burst.
    hostile.at (60000, 1) = notANumber;
    clean.at (60000, 1) = 0.0f;

    auto hostileProcessor = processorWith (48000.0, settings);
    auto cleanProcessor = processorWith (48000.0, settings);
    const auto output = processInBlocks (*hostileProcessor, hostile, 512);
    const auto expected = processInBlocks (*cleanProcessor, clean, 512);

    for (int frame = 0; frame < output.frames(); ++frame)
    {
        // Frames with an input that is not finite are skipped. Every other frame must match the
        // clean run bit for bit, which shows that each bad sample acted exactly like 0 inside the
        // network.
        if (! frameIsFinite (hostile, frame))
            continue;

        ASSERT_TRUE (frameIsFinite (output, frame)) << "frame " << frame;

        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (bitsOf (output.at (frame, channel)), bitsOf (expected.at (frame, channel)))
                << "frame " << frame << " channel " << channel;
    }

    // The dry path still carries what came in.
    EXPECT_TRUE (std::isnan (output.at (burstStart, 0)));
}

TEST (ReverbStability, TheMeterKeepsALevelThroughBadAndHugeSamples)
{
    auto input = noise (12000);
    // A NaN, an infinity and a run of the largest float go in. After every block both meter levels
    // must be finite, and at the end the input level must be above zero.
    input.at (100, 0) = notANumber;
    input.at (3000, 1) = infinity;

    for (int frame = 6000; frame < 6100; ++frame)
        input.at (frame, 0) = std::numeric_limits<float>::max();

    auto processor = processorWith (48000.0, { { "mix", 0.5f } });
    juce::MidiBuffer midi;

    for (int start = 0; start < input.frames(); start += 512)
    {
        // The last block is short: 12000 frames make 23 full blocks and one of 224.
        const int frames = std::min (512, input.frames() - start);
        juce::AudioBuffer<float> buffer (2, frames);

        for (int i = 0; i < frames; ++i)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, i, input.at (start + i, channel));

        processor->processBlock (buffer, midi);
        SCOPED_TRACE ("frame " + juce::String (start));
        ASSERT_TRUE (std::isfinite (processor->roundMeter->getInputLevel()));
        ASSERT_TRUE (std::isfinite (processor->roundMeter->getOutputLevel()));
    }

    EXPECT_GT (processor->roundMeter->getInputLevel(), 0.0f);
}

TEST (ReverbStability, FarTooLoudInputDrivesTheLinesIntoTheirClampAndPasses)
{
    auto input = noise (48000);

    // For 100 frames both channels alternate between +1e30 and -1e30, and the input gain of 1.5 is
    // then applied.
    for (int frame = 10000; frame < 10100; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            input.at (frame, channel) = (frame % 2 == 0 ? 1.0f : -1.0f) * 1.0e30f;

    auto processor = processorWith (48000.0, { { "input", 1.5f } });
    const auto output = processInBlocks (*processor, input, 512);

    // From the end of the burst on, every frame must be finite and the left channel must stay
    // under 100 in magnitude.
    for (int frame = 10100; frame < output.frames(); ++frame)
        ASSERT_TRUE (frameIsFinite (output, frame) && std::abs (output.at (frame, 0)) < 100.0f) << "frame " << frame;
}

TEST (ReverbStability, TailDiesAwayAtTheHighestSampleRates)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, float>> settings;
    };

    // Both cases run at three rates above 192 kHz. Ten seconds on, the peak must be below 1e-3,
    // which is -60 dB.
    const Case cases[] {
        { "largest room", { { "size", 1.0f }, { "decay", 0.5f }, { "density", 0.8f } } },
        { "defaults", {} },
    };

    for (const auto& c : cases)
        for (const double rate : { 352800.0, 384000.0, 768000.0 })
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate) + " Hz");
            auto processor = processorWith (rate, c.settings);
            EXPECT_LT (peakTenSecondsAfterNoise (*processor, rate), 1e-3f);
        }
}
