#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>

// The processor's bypass switch. The audio thread needs its on/off state at every
// block and chunk while the button itself lives on the message thread, so every
// toggle change (clicks, attachment, direct switches) is mirrored into an atomic.
class BypassButton : public juce::DrawableButton
{
public:
    BypassButton();

    // True while bypassed; safe to call from any thread.
    bool isEngaged() const noexcept { return engaged.load (std::memory_order_relaxed); }

protected:
    void buttonStateChanged() override;

private:
    std::atomic<bool> engaged { false };
};
