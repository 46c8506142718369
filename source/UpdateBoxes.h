#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The boxes that answer an update check. Each opens asynchronously as a window of its
// own and needs nothing from the page or processor that asked, so it may outlive both.
namespace UpdateBoxes
{
// "Plug-in update available": OK opens the given address in the desktop's browser,
// Cancel does nothing.
void showUpdateQuestion (const juce::URL& okAddress);

// The search found no newer version than the installed one.
void showLatestVersion (const juce::String& installedVersion);

// The search got no usable answer from the update service.
void showServiceUnreachable();

// Opens an address in the desktop's browser; tests replace it to see what would open.
extern std::function<void (const juce::URL&)> openInBrowser;
}
