/*
 * Coalesces any number of posts into one asynchronous callback that tells every listener on the
 * message thread.
 */
#include "PresetNameUpdates.h"

PresetNameUpdates::~PresetNameUpdates()
{
    // Cancelling keeps a posted update from arriving after destruction.
    cancelPendingUpdate();
}

void PresetNameUpdates::post()
{
    triggerAsyncUpdate();
}

void PresetNameUpdates::addListener (Listener* listener)
{
    // A listener added twice is still told only once.
    listeners.addIfNotAlreadyThere (listener);
}

void PresetNameUpdates::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void PresetNameUpdates::handleAsyncUpdate()
{
    for (auto* listener : listeners)
        listener->presetNameMayHaveChanged();
}
