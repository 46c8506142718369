/*
 * Runs the message loop for a fixed time, dispatching queued system messages and sleeping 1 ms
 * whenever none is pending.
 */
#include "MessagePump.h"

#include <juce_events/juce_events.h>

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
