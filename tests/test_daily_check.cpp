// The once-a-day update check as a window makes it: against a local service that holds
// the request open until the test lets it answer, the window shows at once, closing it
// ends the request and its thread, and an answer that arrives in time opens the box.

#include "LoopbackPort.h"
#include "MessagePump.h"
#include "PluginProcessor.h"
#include "ProcessorProbe.h"
#include "ScopedEnvironmentVariable.h"
#include "TestHome.h"
#include "XDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
// Takes one request on 127.0.0.1 and says nothing until answer() is called or the
// client hangs up; then sends the body, if any, and closes.
class SilentService
{
public:
    SilentService()
        : listener (listenOnLoopback (SOCK_STREAM, 4, port))
    {
        thread = std::thread ([this] { serve(); });
    }

    ~SilentService()
    {
        stop = true;
        ::shutdown (listener, SHUT_RDWR);
        thread.join();
        ::close (listener);
    }

    juce::String address() const { return "http://127.0.0.1:" + juce::String (port); }

    void answer (std::string bodyToSend)
    {
        body = std::move (bodyToSend);
        answering = true;
    }

    std::atomic<bool> requestArrived { false };
    std::atomic<bool> clientHungUp { false };

private:
    void serve()
    {
        const auto connection = ::accept (listener, nullptr, nullptr);

        if (connection < 0)
            return;

        requestArrived = true;
        char chunk[1024];

        // Bounded by count: at most 30 s of 10 ms polls.
        for (int polls = 0; polls < 3000 && ! stop && ! answering; ++polls)
        {
            pollfd peer { connection, POLLIN, 0 };

            if (::poll (&peer, 1, 10) > 0 && ::recv (connection, chunk, sizeof (chunk), 0) <= 0)
            {
                clientHungUp = true;
                break;
            }
        }

        if (answering && ! clientHungUp)
        {
            const auto reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (body.size())
                             + "\r\nConnection: close\r\n\r\n" + body;
            ::send (connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        }

        ::close (connection);
    }

    int port = 0;
    int listener = -1;
    std::string body;
    std::atomic<bool> answering { false }, stop { false };
    std::thread thread;
};

// The ids of this process's threads.
juce::StringArray threadsOfThisProcess()
{
    juce::StringArray ids;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        ids.add (task.getFileName());

    return ids;
}

// Threads that did not exist before.
juce::StringArray newThreads (const juce::StringArray& before)
{
    auto now = threadsOfThisProcess();

    for (const auto& id : before)
        now.removeString (id);

    return now;
}

// At most 10 s.
template <typename Condition>
bool waitUntil (Condition condition)
{
    return pumpMessagesUntil (condition, 1000);
}

class DailyCheck : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb"; }

    std::unique_ptr<juce::AudioProcessorEditor> openWindow()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor;
    }

    const TestHome home;
    const ScopedEnvironmentVariable noProxy { "no_proxy", "127.0.0.1" };
    SilentService service;
    const ScopedEnvironmentVariable base { "NEBELGRUND_UPDATE_BASE_URL", service.address() };
    std::unique_ptr<PluginProcessor> processor = makeProcessor();
};
} // namespace

TEST_F (DailyCheck, TheWindowShowsWhileTheRequestIsOpenAndClosingItEndsTheRequestAndItsThread)
{
    const auto threadsBefore = threadsOfThisProcess();
    auto editor = openWindow();

    EXPECT_TRUE (editor->isShowing());
    ASSERT_TRUE (waitUntil ([this] { return service.requestArrived.load(); }));
    EXPECT_FALSE (service.clientHungUp) << "the window showed only after the request had ended";
    EXPECT_FALSE (newThreads (threadsBefore).isEmpty()) << "no thread of its own asks";

    editor.reset();

    // Joined, not left running: the request's thread is gone once the window is.
    EXPECT_TRUE (newThreads (threadsBefore).isEmpty()) << newThreads (threadsBefore).joinIntoString (" ");
    EXPECT_TRUE (waitUntil ([this] { return service.clientHungUp.load(); }));
    pumpMessages (100);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (DailyCheck, AnAnswerThatArrivesWhileTheWindowIsOpenOpensTheQuestionBox)
{
    const auto editor = openWindow();
    ASSERT_TRUE (waitUntil ([this] { return service.requestArrived.load(); }));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    service.answer ("1.2.6,update:true");
    EXPECT_TRUE (waitUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    EXPECT_NE (dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0)),
               nullptr);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessages (100);
}
