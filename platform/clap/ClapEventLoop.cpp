/*
 * Pumps the framework's message queue from host callbacks. attach() looks up the host's timer and
 * descriptor extensions once, registers one periodic timer and copies the framework's watched
 * descriptors to the host; detach() undoes both. onTimer dispatches a bounded number of pending
 * messages, and onFd passes a ready descriptor back to the framework. syncFds makes registeredFds
 * match the framework's current descriptor list. A change reported off the message thread is put
 * off to the host's main-thread callback, which reaches onMainThread.
 */
#include "ClapEventLoop.h"

#include <algorithm>

namespace juce
{
// The framework's own Linux plug-in clients pump its queue through this function.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

ClapEventLoop::ClapEventLoop (const clapabi::Host& hostToUse) : host (hostToUse) {}

ClapEventLoop::~ClapEventLoop()
{
    detach();
}

void ClapEventLoop::attach()
{
    // attach() can be called many times, from activation, from window creation and from every
    // main-thread callback, so each call after the first returns here.
    if (attached)
        return;

    attached = true;
    hostTimers = static_cast<const clapabi::HostTimerSupport*> (host.getExtension (&host, clapabi::extTimerSupport));
    hostFds = static_cast<const clapabi::HostPosixFdSupport*> (host.getExtension (&host, clapabi::extPosixFdSupport));

    // A failed registration leaves timerId invalid, so detach() never unregisters a timer the host
    // did not grant.
    if (hostTimers != nullptr && ! hostTimers->registerTimer (&host, timerPeriodMs, &timerId))
        timerId = clapabi::invalidId;

    if (hostFds != nullptr)
    {
        // The listener is only added when the host can watch descriptors, so fdCallbacksChanged
        // never calls syncFds with a null hostFds.
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        syncFds();
    }
}

void ClapEventLoop::detach()
{
    if (! attached)
        return;

    // hostTimers is non-null whenever timerId is valid, because a valid id only comes from a
    // successful registration.
    if (timerId != clapabi::invalidId)
        hostTimers->unregisterTimer (&host, timerId);

    if (hostFds != nullptr)
    {
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);

        for (auto fd : registeredFds)
            hostFds->unregisterFd (&host, fd);
    }

    registeredFds.clear();
    timerId = clapabi::invalidId;
    attached = false;
}

void ClapEventLoop::onTimer (clapabi::Id id)
{
    // Timers with any other id are ignored.
    if (id != timerId)
        return;

    // Bounded, so a message that keeps posting itself cannot stall the host's loop.
    for (int round = 0; round < 64; ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

void ClapEventLoop::onFd (int fd)
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void ClapEventLoop::onMainThread()
{
    if (attached && hostFds != nullptr)
        syncFds();
}

void ClapEventLoop::fdCallbacksChanged()
{
    // Host registration is done on the message thread; from any other thread the host is asked for
    // a main-thread callback, which reaches onMainThread.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        syncFds();
    else
        host.requestCallback (&host);
}

void ClapEventLoop::syncFds()
{
    // Sorted so each registered descriptor can be looked up by binary search.
    auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::sort (wanted.begin(), wanted.end());

    for (auto it = registeredFds.begin(); it != registeredFds.end();)
    {
        if (std::binary_search (wanted.begin(), wanted.end(), *it))
        {
            ++it;
            continue;
        }

        // Descriptors the framework no longer watches are unregistered and dropped from the list.
        hostFds->unregisterFd (&host, *it);
        it = registeredFds.erase (it);
    }

    // Only registrations the host accepted are stored, so a refused descriptor is tried again on
    // the next sync.
    for (auto fd : wanted)
        if (std::find (registeredFds.begin(), registeredFds.end(), fd) == registeredFds.end()
            && hostFds->registerFd (&host, fd, clapabi::fdRead | clapabi::fdError))
            registeredFds.push_back (fd);
}
