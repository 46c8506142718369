/*
 * Shows the three answers of an update check as asynchronous framework alert windows. Only the
 * question box acts, and it hands its address to openInBrowser on OK. Its callback holds its own
 * copy of the address, so nothing else has to stay alive until the box closes.
 */
#include "UpdateBoxes.h"

namespace UpdateBoxes
{
// The hook is read when OK is pressed, not when the box opens, so a replacement made while a box
// is open takes effect.
std::function<void (const juce::URL&)> openInBrowser = [] (const juce::URL& address)
{
    address.launchInDefaultBrowser();
};

void showUpdateQuestion (const juce::URL& okAddress)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon,
                                        "Plug-in update available",
                                        "Do you want to download the latest version of the plug-in?",
                                        "OK", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([okAddress] (int result)
                                        {
                                            // showOkCancelBox reports OK as 1 and Cancel or a
                                            // closed box as 0; an emptied hook opens nothing.
                                            if (result == 1 && openInBrowser)
                                                openInBrowser (okAddress);
                                        }));
}

void showLatestVersion (const juce::String& installedVersion)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Search for Update",
                                            "You have the latest version of the plug-in (" + installedVersion + ").",
                                            "OK");
}

void showServiceUnreachable()
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Search for Update",
                                            "The update service could not be reached. Please try again later.",
                                            "OK");
}
} // namespace UpdateBoxes
