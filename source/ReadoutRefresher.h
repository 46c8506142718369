#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

// Keeps the value read-outs in step with their parameters without flooding the message
// thread, however often and on whatever thread the parameters change. A change only
// marks its read-outs stale with one atomic OR (no lock, no allocation, so a host's audio
// thread may make it); the message thread then redraws each stale read-out once, from
// the value its parameter has by then.
class ReadoutRefresher : private juce::Timer, private juce::AsyncUpdater
{
public:
    enum Readout : std::uint32_t
    {
        input = 1u << 0,
        density = 1u << 1,
        preDelay = 1u << 2,
        size = 1u << 3,
        decay = 1u << 4,
        mix = 1u << 5,
        output = 1u << 6,
        all = (1u << 7) - 1
    };

    // Redraws the given read-outs; called on the message thread.
    using Refresh = std::function<void (std::uint32_t readouts)>;

    explicit ReadoutRefresher (Refresh refreshReadouts);
    ~ReadoutRefresher() override;

    void markStale (std::uint32_t readouts);

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void refreshStale();

    const Refresh refresh;
    const juce::Thread::ThreadID messageThread;
    std::atomic<std::uint32_t> stale { 0 };

    JUCE_DECLARE_NON_COPYABLE (ReadoutRefresher)
};
