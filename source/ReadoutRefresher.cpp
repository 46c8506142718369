#include "ReadoutRefresher.h"

namespace
{
// Often enough that automated read-outs move smoothly, rarely enough to cost nothing.
constexpr int refreshIntervalMs = 30;
} // namespace

ReadoutRefresher::ReadoutRefresher (Refresh refreshReadouts)
    : refresh (std::move (refreshReadouts)),
      messageThread (juce::MessageManager::getInstance()->getCurrentMessageThread())
{
    startTimer (refreshIntervalMs);
}

ReadoutRefresher::~ReadoutRefresher()
{
    stopTimer();
    cancelPendingUpdate();
}

void ReadoutRefresher::markStale (std::uint32_t readouts)
{
    // Release pairs with the acquire in refreshStale: the refresh sees the values set before the marks.
    stale.fetch_or (readouts, std::memory_order_release);

    // Other threads leave the marks to the timer: posting a message takes the framework's
    // queue lock and may allocate. The message thread's own changes show at once.
    if (juce::Thread::getCurrentThreadId() == messageThread)
        triggerAsyncUpdate();
}

void ReadoutRefresher::timerCallback() { refreshStale(); }
void ReadoutRefresher::handleAsyncUpdate() { refreshStale(); }

void ReadoutRefresher::refreshStale()
{
    if (const auto readouts = stale.exchange (0, std::memory_order_acquire); readouts != 0)
        refresh (readouts);
}
