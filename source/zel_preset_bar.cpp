/*
 * Lays out the preset strip and turns its clicks and list picks into preset manager calls. List
 * item ids are an index into presetNames plus one, so presetNames must stay the list the menu was
 * built from; loadPresetList rebuilds both together. Names holding "/" become nested submenus.
 * Manager name updates arrive in presetNameMayHaveChanged, which either moves the selection or
 * rebuilds the list.
 */
#include "zel_preset_bar.h"

namespace Gui
{
PresetPanel::PresetPanel (Service::PresetManager& manager)
    : presetManager (manager)
{
    // All four buttons share this panel as listener; buttonClicked tells them apart by address.
    for (auto [button, text] : { std::pair { &saveButton, "Save" }, std::pair { &deleteButton, "Delete" },
                                 std::pair { &previousButton, "<" }, std::pair { &nextButton, ">" } })
    {
        button->setButtonText (text);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
        button->addListener (this);
    }

    presetBox.setTextWhenNothingSelected ("No Preset Selected");
    presetBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The list is rebuilt from the folder each time it opens, so files added outside the plug-in
    // show up.
    presetBox.onBeforeShowPopup = [this] { loadPresetList(); };
    addAndMakeVisible (presetBox);
    presetBox.addListener (this);

    loadPresetList();
    presetManager.nameUpdates.addListener (this);
}

PresetPanel::~PresetPanel()
{
    presetManager.nameUpdates.removeListener (this);

    for (auto* button : { &saveButton, &deleteButton, &previousButton, &nextButton })
        button->removeListener (this);

    presetBox.removeListener (this);
}

void PresetPanel::resized()
{
    // On a 400-pixel panel the inner width is 392: Save 78, previous 39, list 156, next 39, and
    // Delete takes the remaining 80; each slice then loses 4 pixels per side.
    auto area = getLocalBounds().reduced (4);
    const auto innerWidth = (float) area.getWidth();

    const auto place = [] (juce::Component& widget, juce::Rectangle<int> slice)
    { widget.setBounds (slice.reduced (4)); };

    place (saveButton, area.removeFromLeft ((int) (0.2f * innerWidth)));
    place (previousButton, area.removeFromLeft ((int) (0.1f * innerWidth)));
    place (presetBox, area.removeFromLeft ((int) (0.4f * innerWidth)));
    place (nextButton, area.removeFromLeft ((int) (0.1f * innerWidth)));
    place (deleteButton, area);
}

void PresetPanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
        launchSaveDialog();
    else if (button == &previousButton)
        stepPreset (-1);
    else if (button == &nextButton)
        stepPreset (+1);
    else if (button == &deleteButton)
        deleteCurrentPreset();
}

void PresetPanel::launchSaveDialog()
{
    // Kept as a member so the chooser outlives this call while the asynchronous dialog is open.
    fileChooser = std::make_unique<juce::FileChooser> ("Please enter the name of the preset to save",
                                                       presetManager.presetFolder,
                                                       "*." + presetManager.extension);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode,
                              [this] (const juce::FileChooser& chooser) { saveChosenFile (chooser.getResult()); });
}

void PresetPanel::stepPreset (int direction)
{
    const auto names = presetManager.getAllPresets();

    if (names.isEmpty())
    {
        // An empty folder leaves nothing selected and loads nothing.
        presetBox.setSelectedId (0, juce::dontSendNotification);
        return;
    }

    // A current name not in the list gives -1, so back goes to the last preset and forward to the
    // first; otherwise both wrap, as with 3 presets forward from index 2 to 0.
    const auto current = names.indexOf (currentPresetName());
    const auto count = names.size();
    const auto target = direction < 0 ? (current <= 0 ? count - 1 : current - 1)
                                      : (current < count - 1 ? current + 1 : 0);

    presetManager.loadPreset (names[target]);
    // No notification, so comboBoxChanged does not load the preset a second time.
    presetBox.setSelectedId (target + 1, juce::dontSendNotification);
}

void PresetPanel::deleteCurrentPreset()
{
    // Only the preset the bar shows goes, and only while the state still holds it: a restore
    // whose update has not arrived yet makes Delete a refresh.
    const auto name = shownPresetName();

    if (name.isNotEmpty() && name == currentPresetName())
    {
        // A name leading outside the preset folder gives no file, so nothing outside it is deleted.
        const auto file = presetManager.getPresetFile (name);

        // The name is cleared only once the file is really gone.
        if (file.existsAsFile() && file.deleteFile())
            presetManager.clearCurrentPresetName (name);
    }

    loadPresetList();
}

void PresetPanel::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != &presetBox)
        return;

    const auto id = presetBox.getSelectedId();

    // Reselecting first keeps the folder entry from staying shown as the selection.
    if (id == openPresetsFolderId)
    {
        selectCurrentPreset();
        presetManager.presetFolder.revealToUser();
    }
    else if (id >= 1 && id <= presetNames.size())
    {
        // Id 0 or any id outside the list loads nothing.
        presetManager.loadPreset (presetNames[id - 1]);
    }
}

void PresetPanel::presetNameMayHaveChanged()
{
    // An open list keeps the ids it was built with, so that a pick loads the name it showed.
    // A listed name whose file is still there only moves the selection, so a host restoring
    // back to back costs the window a look-up each time rather than a scan of the folder.
    const auto name = currentPresetName();

    if (presetBox.isPopupActive() || (presetNames.contains (name) && presetManager.getPresetFile (name).existsAsFile()))
        selectCurrentPreset();
    else
        loadPresetList();
}

void PresetPanel::loadPresetList()
{
    // Cleared without notification, so emptying the box triggers no load.
    presetBox.clear (juce::dontSendNotification);
    presetNames = presetManager.getAllPresets();

    auto* rootMenu = presetBox.getRootMenu();
    addMenuEntries (*rootMenu, {});
    rootMenu->addSeparator();
    // Its id lies far above the index-based ids, so it does not clash with a preset entry.
    rootMenu->addItem (openPresetsFolderId, "Open Presets Folder...");

    selectCurrentPreset();
}

void PresetPanel::addMenuEntries (juce::PopupMenu& menu, const juce::String& prefix)
{
    juce::StringArray folders;

    // Each first-level folder below the prefix gets one submenu, in order of first appearance,
    // filled by recursing with the longer prefix: "A/x", "A/B/y" and "z" give submenu A holding
    // submenu B with "y" and item "x", then top-level "z".
    for (const auto& name : presetNames)
    {
        if (! name.startsWith (prefix))
            continue;

        const auto rest = name.substring (prefix.length());

        if (! rest.contains ("/"))
            continue;

        const auto folder = rest.upToFirstOccurrenceOf ("/", false, false);

        if (folders.contains (folder))
            continue;

        folders.add (folder);
        juce::PopupMenu subMenu;
        addMenuEntries (subMenu, prefix + folder + "/");
        menu.addSubMenu (folder, subMenu);
    }

    // Names directly at this level become items after the submenus, showing only the part after
    // the prefix.
    for (int i = 0; i < presetNames.size(); ++i)
    {
        const auto& name = presetNames[i];

        if (name.startsWith (prefix) && ! name.substring (prefix.length()).contains ("/"))
            menu.addItem (i + 1, name.substring (prefix.length()));
    }
}

void PresetPanel::selectCurrentPreset()
{
    // A name not in the list gives id 0, which selects nothing.
    presetBox.setSelectedId (presetNames.indexOf (currentPresetName()) + 1, juce::dontSendNotification);
}

juce::String PresetPanel::currentPresetName() const
{
    return presetManager.getCurrentPresetName();
}

juce::String PresetPanel::shownPresetName() const
{
    // With nothing selected or the folder entry selected the index falls outside the array, and
    // StringArray then returns an empty string.
    return presetNames[presetBox.getSelectedId() - 1];
}

PresetPanel::RefreshingComboBox::~RefreshingComboBox()
{
    onBeforeShowPopup = nullptr;
}

void PresetPanel::RefreshingComboBox::showPopup()
{
    // Runs the owner's refresh before the base class builds the popup from the items.
    if (onBeforeShowPopup)
        onBeforeShowPopup();

    juce::ComboBox::showPopup();
}
} // namespace Gui
