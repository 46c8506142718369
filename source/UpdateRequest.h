#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

// One GET to the update service with hard bounds, so a slow, endless or hostile reply can
// neither hold the caller nor fill its memory: the whole exchange (connecting, redirects,
// reply) gives up after 15 s, at most 64 KiB of body is read, reply headers are not kept,
// and redirects lead only to http or https addresses. Another thread may cancel it.
class UpdateRequest
{
public:
    enum class Outcome
    {
        complete,  // the whole body arrived within the bounds
        failed,    // no connection, an error, a cut-off body or one past 64 KiB, a forbidden
                   // redirect, or the time ran out
        cancelled
    };

    struct Reply
    {
        Outcome outcome = Outcome::failed;
        std::string body;
        long status = 0; // of the last response; 0 when none arrived

        // The body as text, read the way the framework reads a stream's whole text.
        juce::String text() const { return juce::String::createStringFromData (body.data(), (int) body.size()); }

        bool hasSuccessStatus() const noexcept { return status >= 200 && status < 300; }

        // Only a whole success reply says anything about versions: an error page's body
        // may read like an answer.
        bool isCompleteSuccess() const noexcept { return outcome == Outcome::complete && hasSuccessStatus(); }
    };

    UpdateRequest();
    ~UpdateRequest();

    // Blocks until the reply is in or the request ends otherwise. One call at a time.
    Reply fetch (const juce::String& address);

    // Any thread, any time: ends a running fetch promptly and makes later ones end at once.
    void cancel();

private:
    void* multi = nullptr;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (UpdateRequest)
};
