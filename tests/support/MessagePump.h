#pragma once

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Delivers the messages posted to the message thread (this thread, in tests) for
// about the given time, so that posted callbacks and timers can run.
void pumpMessages (int milliseconds);
