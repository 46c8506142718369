#pragma once

#include "UpdateRequest.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// One update request at a time on a thread of its own, so the message thread never waits
// for the service; the reply is posted to the message thread. Destroying it cancels a
// running request and joins the thread, so nothing runs on inside a plug-in being unloaded.
class BackgroundUpdateRequest
{
public:
    BackgroundUpdateRequest() = default;
    ~BackgroundUpdateRequest();

    // Message thread. Does nothing and gives false while a request is still running.
    // onReply is called on the message thread, unless the request was cancelled; it may
    // run after this object is gone, so it must not reach into its owner unguarded.
    bool start (const juce::String& address, std::function<void (const UpdateRequest::Reply&)> onReply);

    bool isRunning() const noexcept { return running; }

private:
    std::unique_ptr<UpdateRequest> request;
    std::thread thread;
    std::atomic<bool> running { false };

    JUCE_DECLARE_NON_COPYABLE (BackgroundUpdateRequest)
};
