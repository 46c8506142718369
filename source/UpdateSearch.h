#pragma once

#include "UpdateRequest.h"

#include <atomic>
#include <memory>
#include <thread>

class GlobalData;
class Settings;

// "Search for Update": asks the update service now, whatever the day stamp says and
// without changing it, on a thread of its own so the window keeps working, and answers
// with a box on the message thread. The processor owns it, so a search outlives the page
// that started it; destroying it cancels a running request and joins the thread, so no
// thread runs on inside a plug-in that is being unloaded.
class UpdateSearch
{
public:
    UpdateSearch() = default;
    ~UpdateSearch();

    // Message thread. Does nothing while a search is still running.
    void start (const GlobalData& globalData, const Settings& settings);

    bool isRunning() const noexcept { return running; }

private:
    static void answer (const UpdateRequest::Reply& reply, const juce::String& installedVersion);

    std::unique_ptr<UpdateRequest> request;
    std::thread thread;
    std::atomic<bool> running { false };

    JUCE_DECLARE_NON_COPYABLE (UpdateSearch)
};
