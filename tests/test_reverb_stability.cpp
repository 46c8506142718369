// The network against input that is not finite or far too loud.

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

    for (const auto& [id, value] : settings)
        setParameter (*processor, id, value);

    return processor;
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

TEST (ReverbStability, FarTooLoudInputDrivesTheLinesIntoTheirClampAndPasses)
{
    auto input = noise (48000);

    for (int frame = 10000; frame < 10100; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            input.at (frame, channel) = (frame % 2 == 0 ? 1.0f : -1.0f) * 1.0e30f;

    auto processor = processorWith (48000.0, { { "input", 1.5f } });
    const auto output = processInBlocks (*processor, input, 512);

    for (int frame = 10100; frame < output.frames(); ++frame)
        ASSERT_TRUE (frameIsFinite (output, frame) && std::abs (output.at (frame, 0)) < 100.0f) << "frame " << frame;
}
