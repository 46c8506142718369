#include "Listener.h"

#include "zel_about_us.h"
#include "zel_settings.h"
#include "zel_web_address.h"

PluginMouseListener::PluginMouseListener (Settings* settingsToUse)
    : settings (settingsToUse)
{
}

PluginMouseListener::~PluginMouseListener() = default;

void PluginMouseListener::mouseDown (const juce::MouseEvent&)
{
    if (! juce::ModifierKeys::getCurrentModifiersRealtime().isRightButtonDown())
        return;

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
    switch (result)
    {
        case about:
            if (owner != nullptr)
                AboutUs::open (owner->settings->version);
            break;

        case website:
            WebAddress::productPage().launchInDefaultBrowser();
            break;

        default:
            break;
    }
}
