// Processing on an audio thread while other threads change parameters and save and
// restore the state, as hosts do. Run under ThreadSanitizer in CI.

#include "MessagePump.h"
#include "ProcessorProbe.h"
#include "TestHome.h"
#include "XDisplay.h"
#include "zel_preset_bar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>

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
    // host switches bypass now and then, which the audio thread follows, until the
    // automation is through.
    auto* bypass = processor->parameterState.getParameter ("bypass");

    for (int round = 0; round < 400 && (round < 40 || changesMade < parameterChanges); ++round)
    {
        pumpMessages (25);
        if (round % 10 == 5)
            bypass->setValueNotifyingHost (bypass->getValue() < 0.5f ? 1.0f : 0.0f);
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

namespace
{
// A slow disk under a preset save: while holdNextSync is set, the next fsync of this
// process waits until syncReleased (at most 10 s) before it goes to the disk.
std::atomic<bool> holdNextSync { false }, syncHeld { false }, syncReleased { false }, heldSyncEnded { false };
} // namespace

extern "C" int fsync (int fd)
{
    static const auto systemFsync = reinterpret_cast<int (*) (int)> (::dlsym (RTLD_NEXT, "fsync"));

    if (! holdNextSync.exchange (false))
        return systemFsync (fd);

    syncHeld = true;

    for (int wait = 0; wait < 10000 && ! syncReleased; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto result = systemFsync (fd);
    heldSyncEnded = true;
    return result;
}

namespace
{
Gui::PresetPanel* presetBarOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* bar = dynamic_cast<Gui::PresetPanel*> (child))
            return bar;

    return nullptr;
}
} // namespace

// A host restores states on a loader thread of its own while the user works the preset
// bar of the open window and the audio thread processes; the bar ends on the name of the
// last state restored.
TEST (Threads, HostRestoresMeetTheOpenPresetBarWithoutRaces)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    const TestHome home;
    auto processor = makeProcessor (48000.0, 256);
    auto& presets = *processor->presetManager;

    constexpr int nameCount = 12, restoreCount = 300;
    const auto nameOf = [] (int i) { return "State " + juce::String (i % nameCount); };
    const auto writePreset = [&] (int i)
    {
        const auto file = presets.getPresetFile (nameOf (i));
        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<state presetName=\"" + nameOf (i)
                          + "\">\r\n  <PARAM id=\"mix\" value=\"" + juce::String (0.05 * (i % nameCount + 1))
                          + "\"/>\r\n</state>\r\n";
        return file.replaceWithText (text);
    };
    std::vector<juce::MemoryBlock> states (nameCount);

    for (int i = 0; i < nameCount; ++i)
    {
        ASSERT_TRUE (writePreset (i));
        presets.loadPreset (nameOf (i));
        processor->getStateInformation (states[(size_t) i]);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* bar = presetBarOf (*editor);
    ASSERT_NE (bar, nullptr);

    std::atomic<bool> running { true }, barResting { false };
    std::atomic<int> restored { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int block = 0; block < 1000000 && running; ++block)
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            processor->processBlock (buffer, midi);
        }
    });

    std::thread loader ([&]
    {
        const auto restore = [&] (int i)
        {
            const auto& state = states[(size_t) (i % nameCount)];
            processor->setStateInformation (state.getData(), (int) state.getSize());
            ++restored;
        };

        for (int i = 0; i < restoreCount - 1; ++i)
        {
            restore (i);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        // The last restore waits until the bar is left alone, so that it has the last word.
        for (int wait = 0; wait < 60000 && ! barResting; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        restore (restoreCount - 1);
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 120000;

    for (int round = 0; round < 20000 && restored < restoreCount - 1 && juce::Time::getMillisecondCounter() < deadline;
         ++round)
    {
        switch (round % 6)
        {
            case 0: bar->previousButton.triggerClick(); break;
            case 1: bar->nextButton.triggerClick(); break;
            case 2: bar->presetBox.showPopup(); break;
            case 3: juce::PopupMenu::dismissAllActiveMenus(); break;
            case 4: bar->saveChosenFile (presets.presetFolder.getChildFile ("Saved " + juce::String (round % 4) + ".fxb")); break;
            default: bar->deleteButton.triggerClick(); break;
        }

        pumpMessages (2);
    }

    juce::PopupMenu::dismissAllActiveMenus();

    // Put back what Delete took, then let the last restore come.
    for (int i = 0; i < nameCount; ++i)
        EXPECT_TRUE (writePreset (i));

    barResting = true;
    const auto lastName = nameOf (restoreCount - 1);

    for (int round = 0; round < 6000 && (restored < restoreCount || bar->presetBox.getText() != lastName); ++round)
        pumpMessages (10);

    loader.join();
    running = false;
    audio.join();

    EXPECT_EQ (bar->presetBox.getText(), lastName);
    EXPECT_EQ (presets.getCurrentPresetName(), lastName);

    editor.reset();
    pumpMessages (20);
}

// The window's Save writes the file without holding the state, so a host that restores a
// state on its loader thread meanwhile does not wait for the disk, and the restored state
// keeps its own name: the saved name belongs to the values that were saved.
TEST (Threads, AHostRestoreDuringASlowPresetSaveNeitherWaitsNorTakesTheSavedName)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    const TestHome home;
    auto processor = makeProcessor (48000.0, 256);
    auto& presets = *processor->presetManager;

    setParameter (*processor, "mix", 0.75f);
    presets.setCurrentPresetName ("Restored");
    juce::MemoryBlock restoredState;
    processor->getStateInformation (restoredState);
    setParameter (*processor, "mix", 0.25f);
    presets.setCurrentPresetName ("Before");
    ASSERT_TRUE (presets.getPresetFile ("Restored").replaceWithText ("<state><PARAM id=\"mix\" value=\"0.75\"/></state>"));

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* bar = presetBarOf (*editor);
    ASSERT_NE (bar, nullptr);

    std::atomic<bool> restoredDuringTheWrite { false };
    holdNextSync = true;

    std::thread loader ([&]
    {
        for (int wait = 0; wait < 10000 && ! syncHeld; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        EXPECT_TRUE (processor->restoreState (restoredState.getData(), (int) restoredState.getSize()));
        restoredDuringTheWrite = syncHeld && ! heldSyncEnded;
        syncReleased = true;
    });

    bar->saveChosenFile (presets.presetFolder.getChildFile ("Saved.fxb"));
    loader.join();

    EXPECT_TRUE (restoredDuringTheWrite) << "the restore waited for the preset's disk write";
    EXPECT_EQ (presets.getCurrentPresetName(), "Restored");
    EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), 0.75f);

    for (int round = 0; round < 500 && bar->presetBox.getText() != "Restored"; ++round)
        pumpMessages (10);

    EXPECT_EQ (bar->presetBox.getText(), "Restored");
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "the save reported a failure";

    // The file holds the values and the name of the moment Save was chosen.
    presets.loadPreset ("Saved");
    EXPECT_EQ (presets.getCurrentPresetName(), "Saved");
    EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), 0.25f);

    editor.reset();
    pumpMessages (20);
}
