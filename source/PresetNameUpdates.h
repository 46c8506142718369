#pragma once

#include <juce_events/juce_events.h>

// Carries "the state's preset name may have changed" to the window. Restores and preset
// loads may run on any thread; they only raise the one update allocated here, and the
// message thread tells the listeners once, however many came in meanwhile. So whatever
// shows the name is touched on the message thread only.
class PresetNameUpdates : private juce::AsyncUpdater
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        // On the message thread; read the name afresh from the preset manager.
        virtual void presetNameMayHaveChanged() = 0;
    };

    PresetNameUpdates() = default;
    ~PresetNameUpdates() override;

    // Any thread but the audio thread: posting takes the framework's queue lock.
    void post();

    // Message thread only.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    void handleAsyncUpdate() override;

    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (PresetNameUpdates)
};
