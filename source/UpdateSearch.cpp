#include "UpdateSearch.h"

#include "UpdateBoxes.h"
#include "UpdateReply.h"
#include "zel_call_home.h"
#include "zel_settings.h"

void UpdateSearch::start (const GlobalData& globalData, const Settings& settings)
{
    if (isRunning())
        return;

    const juce::String installedVersion (settings.version);
    const auto address = CallHome::requestAddress (globalData, settings);

    // The box needs nothing from this object, so it may show after the page, or even the
    // processor, is gone; a cancelled search answers nothing.
    if (address.isEmpty())
        answer ({}, installedVersion);
    else
        background.start (address, [installedVersion] (const UpdateRequest::Reply& reply) { answer (reply, installedVersion); });
}

void UpdateSearch::answer (const UpdateRequest::Reply& reply, const juce::String& installedVersion)
{
    // An error page, a cut-off body or a "no answer" says nothing about versions: only a
    // whole success reply may tell the user there is nothing newer.
    const auto text = reply.text();
    const auto answered = reply.isCompleteSuccess() && ! UpdateReply::meansNoAnswer (text);

    if (! answered)
        UpdateBoxes::showServiceUnreachable();
    else if (UpdateReply::reportsNewerVersion (text))
        CallHome::showUpdateQuestion (text);
    else
        UpdateBoxes::showLatestVersion (installedVersion);
}
