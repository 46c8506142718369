/*
 * Runs one UpdateRequest fetch on a std::thread and posts any reply that was not cancelled to the
 * message thread.
 */
#include "BackgroundUpdateRequest.h"

#include <juce_events/juce_events.h>

BackgroundUpdateRequest::~BackgroundUpdateRequest()
{
    if (request != nullptr)
        request->cancel();

    if (thread.joinable())
        thread.join();
}

bool BackgroundUpdateRequest::start (const juce::String& address,
                                     std::function<void (const UpdateRequest::Reply&)> onReply)
{
    if (running)
        return false;

    // A finished thread is still joinable, and assigning over a joinable std::thread terminates
    // the program, so it is joined first.
    if (thread.joinable())
        thread.join();

    request = std::make_unique<UpdateRequest>();
    running = true;

    thread = std::thread ([this, address, onReply = std::move (onReply)]
    {
        auto reply = request->fetch (address);

        if (reply.outcome != UpdateRequest::Outcome::cancelled)
            juce::MessageManager::callAsync ([onReply, reply = std::move (reply)] { onReply (reply); });

        running = false;
    });

    return true;
}
