// The shipped plug-ins while a host restores states back to back on a thread of its own
// and the user clicks through the presets in the open window. The VST2 interface sets no
// thread for a chunk restore; this CLAP host loads states off its main thread on purpose.
// Neither may crash.

#include "ClapTestHost.h"
#include "TestHome.h"
#include "Vst2TestHost.h"
#include "XDisplay.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace
{
constexpr int presetCount = 6;
constexpr int maxRestores = 2000000;
constexpr int clickRounds = 1000;
constexpr auto timeLimit = std::chrono::seconds (120);

// The centres of "<" and ">" on the 800-unit-wide canvas.
constexpr int previousX = 201, nextX = 596, buttonY = 16;

juce::String presetName (int index)
{
    return "Stress " + juce::String (index);
}

juce::String stateText (int index)
{
    return "<state presetName=\"" + presetName (index) + "\"><PARAM id=\"mix\" value=\""
           + juce::String (0.1 * (index + 1)) + "\"/><PARAM id=\"size\" value=\"" + juce::String (0.4 + 0.1 * index)
           + "\"/></state>";
}

void writePresetFiles (const TestHome& home)
{
    const auto folder = home.documentsFolder().getChildFile ("Orbenwald/Nebelgrund/Presets");
    ASSERT_TRUE (folder.createDirectory());

    for (int i = 0; i < presetCount; ++i)
        ASSERT_TRUE (folder.getChildFile (presetName (i) + ".fxb")
                         .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + stateText (i) + "\r\n"));
}

// A host-state blob: magic, text length, the XML text, a zero byte.
std::vector<std::uint8_t> stateBlob (int index)
{
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + stateText (index);
    const auto length = (std::uint32_t) text.getNumBytesAsUTF8();
    std::vector<std::uint8_t> blob (8 + length + 1, 0);
    const std::uint32_t header[] { juce::ByteOrder::swapIfBigEndian ((std::uint32_t) 0x21324356),
                                   juce::ByteOrder::swapIfBigEndian (length) };
    std::memcpy (blob.data(), header, sizeof (header));
    std::memcpy (blob.data() + 8, text.toRawUTF8(), length);
    return blob;
}

// Restores the preset states one after the other on a thread of its own, as fast as it
// can, until the clicks are through or the count is reached.
class Loader
{
public:
    explicit Loader (std::function<void (const std::vector<std::uint8_t>&)> restoreState)
        : restore (std::move (restoreState))
    {
        for (int i = 0; i < presetCount; ++i)
            blobs.push_back (stateBlob (i));

        thread = std::thread ([this]
        {
            for (int i = 0; i < maxRestores && ! done; ++i)
            {
                restore (blobs[(size_t) (i % presetCount)]);
                ++restored;
            }
        });
    }

    ~Loader() { finish(); }

    int finish()
    {
        done = true;

        if (thread.joinable())
            thread.join();

        return restored;
    }

private:
    std::function<void (const std::vector<std::uint8_t>&)> restore;
    std::vector<std::vector<std::uint8_t>> blobs;
    std::atomic<bool> done { false };
    std::atomic<int> restored { 0 };
    std::thread thread;
};

// Clicks "<" and ">" in turn in the window at origin with the given scale; settle lets the
// plug-in take the events in. Stops early at the time limit.
void clickThroughPresets (std::pair<int, int> origin, double scale, const std::function<void()>& settle)
{
    XTestPointer pointer (settle);
    ASSERT_TRUE (pointer.isAvailable()) << "no XTest extension";
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    const auto y = origin.second + juce::roundToInt (buttonY * scale);

    for (int round = 0; round < clickRounds && std::chrono::steady_clock::now() < deadline; ++round)
    {
        pointer.click (origin.first + juce::roundToInt (previousX * scale), y, XTestPointer::left);
        pointer.click (origin.first + juce::roundToInt (nextX * scale), y, XTestPointer::left);
    }
}

// Waits until the plug-in's window shows in parent; idle runs the plug-in's event loop.
std::optional<std::pair<int, int>> waitForWindow (const XParentWindow& parent, const std::function<void()>& idle)
{
    for (int round = 0; round < 500; ++round)
    {
        idle();

        if (const auto children = parent.viewableChildPositions(); children.size() == 1)
            return children.front();

        juce::Thread::sleep (10);
    }

    return {};
}

double scaleOf (const XParentWindow& parent)
{
    const auto sizes = parent.childSizes();
    return sizes.size() == 1 ? sizes.front().first / 800.0 : 1.0;
}

// A home with the preset files and a host window on the test's own display.
class RestoreStress : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
        writePresetFiles (home);
        parent = std::make_unique<XParentWindow>();
        ASSERT_TRUE (parent->isOpen());
    }

    // Once the plug-in's window shows in the parent, clicks through the presets while a
    // loader thread restores states; idle runs the plug-in's event loop.
    void clickWhileRestoring (const std::function<void()>& idle,
                              std::function<void (const std::vector<std::uint8_t>&)> restore)
    {
        const auto origin = waitForWindow (*parent, idle);
        ASSERT_TRUE (origin.has_value()) << "the window never showed";

        Loader loader (std::move (restore));
        clickThroughPresets (*origin, scaleOf (*parent), idle);
        EXPECT_GT (loader.finish(), 0);

        for (int round = 0; round < 20; ++round)
            idle();
    }

    const TestHome home;
    std::unique_ptr<XParentWindow> parent;
};
} // namespace

TEST_F (RestoreStress, Vst2ChunkRestoresOnAHostThreadWhileThePresetBarIsClicked)
{
    // Loaded once per process, as hosts keep plug-in libraries loaded.
    static Vst2Library library (NEBELGRUND_VST2_PATH);
    Vst2Plugin plugin (library);
    ASSERT_NE (plugin.effect(), nullptr);
    plugin.prepare (48000.0, 512);
    ASSERT_EQ (plugin.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (parent->id())), 1);

    clickWhileRestoring ([&] { plugin.dispatch (effEditIdle); },
                         [&] (const std::vector<std::uint8_t>& blob) { plugin.setChunk (blob); });

    plugin.dispatch (effEditClose);
}

TEST_F (RestoreStress, ClapStateLoadsOffTheMainThreadWhileThePresetBarIsClicked)
{
    ClapLibrary library (NEBELGRUND_CLAP_PATH);
    ClapTestHost host;
    auto* plugin = host.createPlugin (library);
    ASSERT_NE (plugin, nullptr);
    auto* gui = ClapTestHost::extension<clapabi::Gui> (plugin, clapabi::extGui);
    auto* state = ClapTestHost::extension<clapabi::State> (plugin, clapabi::extState);
    ASSERT_NE (gui, nullptr);
    ASSERT_NE (state, nullptr);

    clapabi::Window window {};
    window.api = clapabi::windowApiX11;
    window.x11 = parent->id();
    ASSERT_TRUE (gui->create (plugin, clapabi::windowApiX11, false));
    ASSERT_TRUE (gui->setScale (plugin, 1.0));
    ASSERT_TRUE (gui->setParent (plugin, &window));
    ASSERT_TRUE (gui->show (plugin));

    clickWhileRestoring ([&] { host.pump (plugin); },
                         [&] (const std::vector<std::uint8_t>& blob)
                         {
                             MemoryInStream stream (blob, blob.size());
                             state->load (plugin, stream.get());
                         });

    gui->destroy (plugin);
    plugin->destroy (plugin);
}
