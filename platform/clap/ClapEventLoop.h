#pragma once

#include "ClapExtensions.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

// Drives the framework's messages (timers, posted calls, X11 events) from the host's
// event loop: a host timer dispatches whatever is pending, and every file descriptor
// the framework watches is handed to the host, which calls back when it is readable.
// Registration waits for attach(), i.e. until the host has seen our extensions.
class ClapEventLoop final : private juce::LinuxEventLoopInternal::Listener
{
public:
    explicit ClapEventLoop (const clapabi::Host&);
    ~ClapEventLoop() override;

    void attach();
    void onTimer (clapabi::Id timerId);
    void onFd (int fd);

    // The framework's watched descriptors may change off the main thread; the
    // host's main-thread callback then brings our registrations up to date.
    void onMainThread();

private:
    void fdCallbacksChanged() override;
    void syncFds();
    void detach();

    static constexpr std::uint32_t timerPeriodMs = 16;

    const clapabi::Host& host;
    const clapabi::HostTimerSupport* hostTimers = nullptr;
    const clapabi::HostPosixFdSupport* hostFds = nullptr;
    clapabi::Id timerId = clapabi::invalidId;
    std::vector<int> registeredFds;
    bool attached = false;

    JUCE_DECLARE_NON_COPYABLE (ClapEventLoop)
};
