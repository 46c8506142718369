#pragma once

#include "MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Delivers messages until a modal box is up, in at most maxRounds rounds of 10 ms; the box
// when exactly one alert box is up then, else nullptr.
inline juce::AlertWindow* waitForAlertBox (int maxRounds)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    pumpMessagesUntil ([&modal] { return modal.getNumModalComponents() > 0; }, maxRounds);

    return modal.getNumModalComponents() == 1 ? dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0))
                                              : nullptr;
}
