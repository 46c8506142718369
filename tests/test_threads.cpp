// Processing on an audio thread while other threads change parameters and save and
// restore the state, as hosts do. Run under ThreadSanitizer in CI.

#include "MessagePump.h"
#include "ProcessorProbe.h"
#include "TestHome.h"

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

    constexpr int parameterChanges = 20000;
    std::atomic<int> changesMade { 0 };

    std::thread automation ([&]
    {
        juce::Random random (4);
        const char* ids[] { "input", "pre-delay", "size", "density", "decay", "mix", "output" };

        for (int i = 0; i < parameterChanges; ++i)
        {
            auto* parameter = processor->parameterState.getParameter (ids[random.nextInt (7)]);
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (random.nextFloat());
            parameter->endChangeGesture();
            ++changesMade;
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

    // The message thread refreshes the read-outs and runs the timers meanwhile, and the
    // user clicks the bypass button now and then, until the automation is through.
    for (int round = 0; round < 400 && (round < 40 || changesMade < parameterChanges); ++round)
    {
        pumpMessages (25);
        if (round % 10 == 5)
            processor->bypassButton->setToggleState (! processor->bypassButton->getToggleState(), juce::sendNotificationSync);
    }

    automation.join();
    running = false;
    audio.join();
    hostState.join();
    pumpMessages (50);

    EXPECT_GT (blocks.load(), 10);
}

// Preset loads on the message thread while the host saves and restores the state on a
// thread of its own and the audio thread processes.
TEST (Threads, PresetLoadsMeetHostStateTrafficWithoutRaces)
{
    const TestHome home;
    auto processor = makeProcessor (48000.0, 256);
    auto& presets = *processor->presetManager;
    const auto writePreset = [&] (const char* name, const char* mix, const char* size)
    {
        const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<state presetName=\"") + name
                          + "\">\r\n  <PARAM id=\"mix\" value=\"" + mix + "\"/>\r\n  <PARAM id=\"size\" value=\"" + size
                          + "\"/>\r\n</state>\r\n";
        ASSERT_TRUE (presets.getPresetFile (name).replaceWithText (text));
    };
    writePreset ("Hall", "0.25", "0.9");
    writePreset ("Room", "0.75", "0.4");
    presets.loadPreset ("Hall");

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int block = 0; block < 2000; ++block)
        {
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            processor->processBlock (buffer, midi);
        }
    });

    std::thread hostState ([&]
    {
        juce::MemoryBlock blob;

        for (int round = 0; round < 300; ++round)
        {
            processor->getStateInformation (blob);
            processor->setStateInformation (blob.getData(), (int) blob.getSize());
            std::this_thread::yield();
        }
    });

    for (int load = 0; load < 300; ++load)
    {
        presets.loadPreset (load % 2 == 0 ? "Hall" : "Room");

        if (load % 10 == 0)
            pumpMessages (1);
    }

    audio.join();
    hostState.join();
    pumpMessages (50);

    // Whichever came last, a preset load or a restore of a state saved after one, name
    // and values belong together.
    const auto name = presets.getCurrentPresetName();
    ASSERT_TRUE (name == "Hall" || name == "Room") << name;
    EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), name == "Hall" ? 0.25f : 0.75f);
    EXPECT_FLOAT_EQ (getParameter (*processor, "size"), name == "Hall" ? 0.9f : 0.4f);
}
