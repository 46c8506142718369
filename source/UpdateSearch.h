#pragma once

#include "BackgroundUpdateRequest.h"

class GlobalData;
class Settings;

// "Search for Update": asks the update service now, whatever the day stamp says and
// without changing it, on a thread of its own so the window keeps working, and answers
// with a box on the message thread. The processor owns it, so a search outlives the page
// that started it.
class UpdateSearch
{
public:
    UpdateSearch() = default;

    // Message thread. Does nothing while a search is still running.
    void start (const GlobalData& globalData, const Settings& settings);

    bool isRunning() const noexcept { return background.isRunning(); }

private:
    static void answer (const UpdateRequest::Reply& reply, const juce::String& installedVersion);

    BackgroundUpdateRequest background;

    JUCE_DECLARE_NON_COPYABLE (UpdateSearch)
};
