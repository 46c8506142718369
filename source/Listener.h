#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Settings;

// Opens the main page's context menu on a right press anywhere on the page.
class PluginMouseListener : public juce::MouseListener
{
public:
    explicit PluginMouseListener (Settings* settingsToUse);
    ~PluginMouseListener() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    enum MenuItem
    {
        searchForUpdate = 6,
        about = 7,
        website = 8
    };

    static juce::PopupMenu createMenu();

    // Handles the menu's choice. The menu can outlive the page, so it holds the
    // listener weakly and skips what needs the listener once that is gone.
    struct PopupMenuResult
    {
        juce::WeakReference<PluginMouseListener> owner;
        void operator() (int result) const;
    };

    Settings* settings;

    // What "Search for Update" does; the page sets it.
    std::function<void()> onSearchForUpdate;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginMouseListener)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginMouseListener)
};
