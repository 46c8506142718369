// Processing on an audio thread while other threads change parameters and save and
// restore the state, as hosts do. Run under ThreadSanitizer in CI.

#include "MessagePump.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (Threads, ProcessingMeetsParameterChangesAndStateTrafficWithoutRaces)
{
    auto processor = makeProcessor (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);

            processor->processBlock (buffer, midi);
            ++blocks;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (4);
        const char* ids[] { "input", "pre-delay", "size", "density", "decay", "mix", "output" };

        while (running)
        {
            auto* parameter = processor->parameterState.getParameter (ids[random.nextInt (7)]);
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (random.nextFloat());
            parameter->endChangeGesture();
            std::this_thread::yield();
        }
    });

    std::thread hostState ([&]
    {
        juce::MemoryBlock blob;

        while (running)
        {
            processor->getStateInformation (blob);
            processor->setStateInformation (blob.getData(), (int) blob.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The message thread delivers read-out texts and runs the timers meanwhile, and
    // the user clicks the bypass button now and then.
    for (int round = 0; round < 40; ++round)
    {
        pumpMessages (25);
        if (round % 10 == 5)
            processor->bypassButton->setToggleState (! processor->bypassButton->getToggleState(), juce::sendNotificationSync);
    }

    running = false;
    audio.join();
    automation.join();
    hostState.join();
    pumpMessages (50);

    EXPECT_GT (blocks.load(), 10);
}
