/*
 * Turns a right press into an asynchronous context menu whose choice is handled by
 * PopupMenuResult.
 */
#include "Listener.h"

#include "zel_about_us.h"
#include "zel_settings.h"
#include "zel_web_address.h"

PluginMouseListener::PluginMouseListener (Settings* settingsToUse)
    : settings (settingsToUse)
{
}

PluginMouseListener::~PluginMouseListener() = default;

void PluginMouseListener::mouseDown (const juce::MouseEvent& event)
{
    // The press event carries the buttons as they were pressed; the real-time state may
    // already say "up" when a quick click's press is handled.
    if (! event.mods.isRightButtonDown())
        return;

    // showMenuAsync returns at once; the chosen item id reaches PopupMenuResult later.
    createMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                juce::ModalCallbackFunction::create (PopupMenuResult { this }));
}

void PluginMouseListener::mouseUp (const juce::MouseEvent&)
{
}

juce::PopupMenu PluginMouseListener::createMenu()
{
    juce::PopupMenu menu;
    menu.addItem (searchForUpdate, "Search for Update");
    menu.addSeparator();
    menu.addItem (about, "About");
    menu.addSeparator();
    menu.addItem (website, "Website");
    return menu;
}

void PluginMouseListener::PopupMenuResult::operator() (int result) const
{
    // A dismissed menu gives 0, which falls to the default case.
    switch (result)
    {
        case about:
            // The about page reads the version from the listener's settings.
            if (owner != nullptr)
                AboutUs::open (owner->settings->version);
            break;

        case searchForUpdate:
            if (owner != nullptr && owner->onSearchForUpdate)
                owner->onSearchForUpdate();
            break;

        case website:
            // Opening the product page needs nothing from the listener, so it runs even after the
            // page is gone.
            WebAddress::productPage().launchInDefaultBrowser();
            break;

        default:
            break;
    }
}
