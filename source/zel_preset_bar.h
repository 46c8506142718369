#pragma once

#include "zel_preset_panel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// The strip along the top of the window: Save, previous, the preset list, next and Delete.
class PresetPanel : public juce::Component,
                    private juce::Button::Listener,
                    private juce::ComboBox::Listener,
                    private PresetNameUpdates::Listener
{
public:
    explicit PresetPanel (Service::PresetManager& presetManager);
    ~PresetPanel() override;

    void resized() override;

    // Re-reads the preset folder and rebuilds the list's menu tree.
    void loadPresetList();
    void addMenuEntries (juce::PopupMenu& menu, const juce::String& prefix);

    // Completion of the save dialog: turns the chosen file into a preset name and writes the preset.
    void saveChosenFile (const juce::File& chosen);

    static constexpr int openPresetsFolderId = 1000000;

    // A combo box that lets its owner refresh the items just before the list opens.
    class RefreshingComboBox : public juce::ComboBox
    {
    public:
        ~RefreshingComboBox() override;
        void showPopup() override;

        std::function<void()> onBeforeShowPopup;
    };

private:
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void presetNameMayHaveChanged() override;

    void launchSaveDialog();
    void stepPreset (int direction);
    void deleteCurrentPreset();
    void selectCurrentPreset();
    juce::String currentPresetName() const;
    juce::String shownPresetName() const;

    Service::PresetManager& presetManager;

public:
    juce::TextButton saveButton, deleteButton, previousButton, nextButton;
    RefreshingComboBox presetBox;

private:
    juce::StringArray presetNames;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace Gui
