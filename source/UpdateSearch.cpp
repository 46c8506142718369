#include "UpdateSearch.h"

#include "UpdateBoxes.h"
#include "UpdateReply.h"
#include "zel_call_home.h"
#include "zel_settings.h"

#include <juce_events/juce_events.h>

UpdateSearch::~UpdateSearch()
{
    if (request != nullptr)
        request->cancel();

    if (thread.joinable())
        thread.join();
}

void UpdateSearch::start (const GlobalData& globalData, const Settings& settings)
{
    if (running)
        return;

    if (thread.joinable())
        thread.join();

    const juce::String installedVersion (settings.version);
    const auto address = CallHome::requestAddress (globalData, settings);

    if (address.isEmpty())
    {
        answer ({}, installedVersion);
        return;
    }

    request = std::make_unique<UpdateRequest>();
    running = true;

    thread = std::thread ([this, address, installedVersion]
    {
        auto reply = request->fetch (address);

        // The box needs nothing from this object, so it may show after the page, or even
        // the processor, is gone; a cancelled search answers nothing.
        if (reply.outcome != UpdateRequest::Outcome::cancelled)
            juce::MessageManager::callAsync ([reply = std::move (reply), installedVersion]
                                             { answer (reply, installedVersion); });

        running = false;
    });
}

void UpdateSearch::answer (const UpdateRequest::Reply& reply, const juce::String& installedVersion)
{
    // An error page, a cut-off body or a "no answer" says nothing about versions: only a
    // whole success reply may tell the user there is nothing newer.
    const auto text = reply.text();
    const auto answered = reply.outcome == UpdateRequest::Outcome::complete && reply.hasSuccessStatus()
                          && ! UpdateReply::meansNoAnswer (text);

    if (! answered)
        UpdateBoxes::showServiceUnreachable();
    else if (UpdateReply::reportsNewerVersion (text))
        CallHome::showUpdateQuestion (text);
    else
        UpdateBoxes::showLatestVersion (installedVersion);
}
