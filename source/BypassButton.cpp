#include "BypassButton.h"

BypassButton::BypassButton()
    : juce::DrawableButton ("bypass", juce::DrawableButton::ImageStretched)
{
}

void BypassButton::buttonStateChanged()
{
    // Every toggle change ends here, with or without notifications.
    juce::DrawableButton::buttonStateChanged();
    engaged.store (getToggleState(), std::memory_order_relaxed);
}
