#pragma once

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Delivers the messages posted to the message thread (this thread, in tests) for
// about the given time, so that posted callbacks and timers can run.
void pumpMessages (int milliseconds);

// Delivers messages in rounds of 10 ms until the condition holds or the rounds run out;
// gives the condition's last answer.
template <typename Condition>
bool pumpMessagesUntil (Condition condition, int maxRounds)
{
    for (int round = 0; round < maxRounds && ! condition(); ++round)
        pumpMessages (10);

    return condition();
}
