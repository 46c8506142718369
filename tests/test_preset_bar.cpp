// The preset bar and the preset writer on real files in a temporary home folder.

#include "MessagePump.h"
#include "PluginProcessor.h"
#include "ProcessorProbe.h"
#include "TestHome.h"
#include "zel_ids.h"
#include "zel_preset_bar.h"
#include "zel_preset_panel.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Each test gets its own temporary home, a fresh processor and, once openBar is called, a preset
// panel bound to that processor's preset manager.
class PresetBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        processor = makeProcessor();
        // Stopping here unless the preset folder lies inside the temporary home keeps every file a
        // test writes or deletes inside that folder.
        ASSERT_TRUE (presets().presetFolder.isAChildOf (home.folder()));
    }

    void TearDown() override
    {
        // The panel holds the processor's preset manager by reference, so it is destroyed before
        // the processor.
        bar.reset();
        processor.reset();
    }

    Service::PresetManager& presets() { return *processor->presetManager; }
    juce::File presetFolder() { return presets().presetFolder; }

    // A preset file as the writer makes them, with its own mix value to tell it apart.
    void writePreset (const juce::String& name, float mix)
    {
        // A name with slashes, such as "Big/One", becomes a file in a sub-folder of the preset
        // folder.
        auto file = presetFolder().getChildFile (name + ".fxb");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // This writes the form the preset writer uses: CR LF line endings, a presetName attribute
        // on the state root and one mix PARAM.
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<state presetName=\"" + name
                                           + "\">\r\n  <PARAM id=\"mix\" value=\"" + juce::String (mix) + "\"/>\r\n</state>\r\n"));
    }

    void openBar()
    {
        // The panel reads the preset folder when it is built, so presets written after openBar
        // appear only once the list is read again.
        bar = std::make_unique<Gui::PresetPanel> (presets());
        bar->setBounds (0, 0, 800, 32);
    }

    void click (juce::Button& button)
    {
        // triggerClick delivers the click through the message queue, so messages are pumped before
        // the test checks the result.
        button.triggerClick();
        pumpMessages (20);
    }

    juce::String current() { return presets().getCurrentPresetName(); }
    float mix() { return getParameter (*processor, "mix"); }

    // This member is declared first so it is destroyed after the processor and the panel.
    const TestHome home;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<Gui::PresetPanel> bar;
};

// One line per menu entry: "id:text", "--" for a separator, "name>" then the indented sub-menu.
void describeMenu (const juce::PopupMenu& menu, juce::StringArray& lines, const juce::String& indent = {})
{
    // Iterates the items of one menu level. Sub-menus recurse with two more spaces of indent per
    // level.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            lines.add (indent + "--");
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + item.text + ">");
            describeMenu (*item.subMenu, lines, indent + "  ");
        }
        else
            lines.add (indent + juce::String (item.itemID) + ":" + item.text + (item.isEnabled ? "" : " (disabled)")
                       + (item.isTicked ? " (ticked)" : ""));
    }
}

juce::String menuOf (Gui::PresetPanel& bar)
{
    juce::StringArray lines;
    describeMenu (*bar.presetBox.getRootMenu(), lines);
    // Joining the lines with "|" lets a whole menu be compared as one string.
    return lines.joinIntoString ("|");
}
} // namespace

TEST_F (PresetBarTest, LaysOutItsFiveWidgetsAcrossTheBar)
{
    openBar();
    // With 8-pixel margins and 8-pixel gaps, the widths 150 + 71 + 308 + 71 + 152 plus six
    // spacings of 8 fill the 800-pixel bar exactly. Each widget is 16 pixels high at y = 8.
    EXPECT_EQ (bar->saveButton.getBounds(), juce::Rectangle<int> (8, 8, 150, 16));
    EXPECT_EQ (bar->previousButton.getBounds(), juce::Rectangle<int> (166, 8, 71, 16));
    EXPECT_EQ (bar->presetBox.getBounds(), juce::Rectangle<int> (245, 8, 308, 16));
    EXPECT_EQ (bar->nextButton.getBounds(), juce::Rectangle<int> (561, 8, 71, 16));
    EXPECT_EQ (bar->deleteButton.getBounds(), juce::Rectangle<int> (640, 8, 152, 16));

    EXPECT_EQ (bar->saveButton.getButtonText(), "Save");
    EXPECT_EQ (bar->previousButton.getButtonText(), "<");
    EXPECT_EQ (bar->nextButton.getButtonText(), ">");
    EXPECT_EQ (bar->deleteButton.getButtonText(), "Delete");
    EXPECT_EQ (bar->presetBox.getTextWhenNothingSelected(), "No Preset Selected");
}

TEST_F (PresetBarTest, ListsPresetsAsAMenuTreeWithFlatIds)
{
    writePreset ("Big/One", 0.1f);
    writePreset ("Big/Two", 0.2f);
    writePreset ("Plate", 0.3f);
    writePreset ("Small/Room", 0.4f);
    writePreset ("Small/Deep/Cave", 0.5f);
    openBar();

    // Sub-menus come before plain entries at each level. Ids still run through the full names in
    // order: Big/One 1, Big/Two 2, Plate 3, Small/Deep/Cave 4, Small/Room 5. The folder entry
    // follows a separator with id 1000000.
    EXPECT_EQ (menuOf (*bar), "Big>|  1:One|  2:Two|Small>|  Deep>|    4:Cave|  5:Room|3:Plate|--|1000000:Open Presets Folder...");
    EXPECT_EQ (bar->presetBox.getSelectedId(), 0);
}

TEST_F (PresetBarTest, AnEmptyFolderListsOnlyTheFolderEntryAndStepsNowhere)
{
    openBar();
    // With no presets, the folder entry stands alone without a separator.
    EXPECT_EQ (menuOf (*bar), "1000000:Open Presets Folder...");

    const auto mixBefore = mix();
    click (bar->nextButton);
    click (bar->previousButton);
    EXPECT_EQ (bar->presetBox.getSelectedId(), 0);
    EXPECT_EQ (current(), "");
    EXPECT_EQ (mix(), mixBefore);
}

TEST_F (PresetBarTest, OpeningTheListReadsTheFolderAgain)
{
    openBar();
    writePreset ("Late", 0.7f);
    // The file written after opening is not yet listed. It appears only after onBeforeShowPopup
    // reads the folder again.
    EXPECT_EQ (menuOf (*bar), "1000000:Open Presets Folder...");

    bar->presetBox.onBeforeShowPopup();
    EXPECT_EQ (menuOf (*bar), "1:Late|--|1000000:Open Presets Folder...");
}

TEST_F (PresetBarTest, PickingAPresetLoadsIt)
{
    writePreset ("Hall", 0.25f);
    writePreset ("Live/Room", 0.75f);
    openBar();

    bar->presetBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mix(), 0.75f);
    // The current preset name keeps the full relative path, while the box shows only the last path
    // part.
    EXPECT_EQ (current(), "Live/Room");
    EXPECT_EQ (bar->presetBox.getText(), "Room");

    bar->presetBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mix(), 0.25f);
    EXPECT_EQ (current(), "Hall");
}

TEST_F (PresetBarTest, PreviousAndNextStepWithWrapAround)
{
    writePreset ("A", 0.1f);
    writePreset ("B", 0.2f);
    writePreset ("C", 0.3f);

    struct Case
    {
        const char* current;
        bool next;
        const char* loaded;
        int selectedId;
    };

    // From no current preset, next goes to the first preset and previous to the last. Both
    // directions wrap around, and an unknown name behaves like no name.
    const Case cases[] {
        { "", true, "A", 1 },  { "", false, "C", 3 },        { "A", true, "B", 2 },  { "A", false, "C", 3 },
        { "C", true, "A", 1 }, { "C", false, "B", 2 },       { "B", false, "A", 1 }, { "gone", true, "A", 1 },
        { "a", false, "C", 3 }, // names match case-sensitively
    };

    openBar();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.current) + (c.next ? " >" : " <"));
        presets().setCurrentPresetName (juce::String (c.current));
        click (c.next ? bar->nextButton : bar->previousButton);
        EXPECT_EQ (current(), c.loaded);
        EXPECT_EQ (bar->presetBox.getSelectedId(), c.selectedId);
        // A, B and C were written with mix 0.1, 0.2 and 0.3, so the mix must be 0.1 times the
        // selected id.
        EXPECT_FLOAT_EQ (mix(), 0.1f * (float) c.selectedId);
    }
}

TEST_F (PresetBarTest, WithOnePresetBothStepsReloadIt)
{
    writePreset ("Only", 0.4f);
    openBar();

    for (auto* button : { &bar->previousButton, &bar->nextButton })
    {
        // The mix is moved away from the preset's value before each click, so the click must
        // really reload the file.
        setParameter (*processor, "mix", 0.9f);
        click (*button);
        EXPECT_FLOAT_EQ (mix(), 0.4f);
        EXPECT_EQ (current(), "Only");
        EXPECT_EQ (bar->presetBox.getSelectedId(), 1);
    }
}

TEST_F (PresetBarTest, DeleteRemovesTheCurrentPresetsFileOnly)
{
    writePreset ("Keep", 0.1f);
    writePreset ("Live/Drop", 0.2f);
    openBar();
    presets().loadPreset ("Live/Drop");

    click (bar->deleteButton);
    EXPECT_FALSE (presetFolder().getChildFile ("Live/Drop.fxb").exists());
    EXPECT_TRUE (presetFolder().getChildFile ("Keep.fxb").existsAsFile());
    EXPECT_EQ (current(), "");
    EXPECT_EQ (bar->presetBox.getSelectedId(), 0);
    // After the delete the panel reads the folder again, so only Keep remains in the menu.
    EXPECT_EQ (menuOf (*bar), "1:Keep|--|1000000:Open Presets Folder...");

    // With no current preset nothing goes.
    click (bar->deleteButton);
    EXPECT_TRUE (presetFolder().getChildFile ("Keep.fxb").existsAsFile());
}

TEST_F (PresetBarTest, DeleteNeverReachesOutsideThePresetFolder)
{
    // A host project or a preset file can carry any name as the current preset.
    const auto outside = presetFolder().getParentDirectory().getChildFile ("Outside.fxb");
    ASSERT_TRUE (outside.replaceWithText ("<state/>"));
    ASSERT_TRUE (presetFolder().getChildFile ("Folder.fxb").createDirectory());
    openBar();

    // Each name resolves outside the preset folder or onto a directory. The click must delete
    // nothing and leave the current name as it was.
    for (const auto* name : { "../Outside", "Live/../../Outside", "Folder" })
    {
        SCOPED_TRACE (name);
        presets().setCurrentPresetName (juce::String (name));
        click (bar->deleteButton);
        EXPECT_EQ (current(), name);
    }

    // dropLastCharacters (4) removes ".fxb", giving an absolute path that names the outside file
    // as a preset.
    presets().setCurrentPresetName (outside.getFullPathName().dropLastCharacters (4));
    click (bar->deleteButton);

    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (presetFolder().getChildFile ("Folder.fxb").isDirectory());
}

TEST_F (PresetBarTest, OpenPresetsFolderIsNeverLeftSelected)
{
    writePreset ("Hall", 0.25f);
    writePreset ("Room", 0.5f);
    openBar();

    // Picking the folder entry puts the selection back where it was: 0 here, and 2 below with Room
    // still current.
    bar->presetBox.setSelectedId (Gui::PresetPanel::openPresetsFolderId, juce::sendNotificationSync);
    EXPECT_EQ (bar->presetBox.getSelectedId(), 0);

    bar->presetBox.setSelectedId (2, juce::sendNotificationSync);
    bar->presetBox.setSelectedId (Gui::PresetPanel::openPresetsFolderId, juce::sendNotificationSync);
    EXPECT_EQ (bar->presetBox.getSelectedId(), 2);
    EXPECT_EQ (current(), "Room");
}

// A host restores a state that names another preset than the bar shows, on the message
// thread or on a thread of its own.
TEST_F (PresetBarTest, AfterAHostRestoreTheBarFollowsAndDeleteAndSaveActOnTheRestoredState)
{
    writePreset ("Alpha", 0.1f);
    writePreset ("Gamma", 0.3f);
    openBar();
    presets().loadPreset ("Gamma");
    juce::MemoryBlock gamma;
    processor->getStateInformation (gamma);

    // pick reads the list again and selects the name's id, which is its index in getAllPresets
    // plus 1. It then pumps messages so the panel has settled on that name.
    const auto pick = [this] (const juce::String& name)
    {
        bar->loadPresetList();
        bar->presetBox.setSelectedId (presets().getAllPresets().indexOf (name) + 1, juce::sendNotificationSync);
        pumpMessages (20);
        ASSERT_EQ (bar->presetBox.getText(), name);
    };

    for (const auto onOtherThread : { false, true })
    {
        SCOPED_TRACE (onOtherThread ? "restored on another thread" : "restored on the message thread");
        // The restore runs either directly or on a new thread that is joined before the test goes
        // on, so in both cases only the panel's reaction is left waiting in the queue.
        const auto restoreGamma = [&]
        {
            const auto restore = [&] { processor->setStateInformation (gamma.getData(), (int) gamma.getSize()); };

            if (onOtherThread)
                std::thread (restore).join();
            else
                restore();
        };

        // The previous pass deleted Gamma, so its file is written again before each pass.
        writePreset ("Gamma", 0.3f);
        pick ("Alpha");
        restoreGamma();
        pumpMessages (20);
        EXPECT_EQ (bar->presetBox.getText(), "Gamma") << "the bar follows without a click";

        // A Delete that arrives before the bar heard of the restore deletes nothing.
        pick ("Alpha");
        // The click is only queued here. The restore lands before it is handled, and the
        // expectations below require that this click deletes nothing.
        bar->deleteButton.triggerClick();
        restoreGamma();
        pumpMessages (20);
        EXPECT_TRUE (presetFolder().getChildFile ("Alpha.fxb").existsAsFile());
        EXPECT_TRUE (presetFolder().getChildFile ("Gamma.fxb").existsAsFile());
        EXPECT_EQ (current(), "Gamma");
        EXPECT_EQ (bar->presetBox.getText(), "Gamma");

        click (bar->deleteButton);
        EXPECT_FALSE (presetFolder().getChildFile ("Gamma.fxb").exists());
        EXPECT_TRUE (presetFolder().getChildFile ("Alpha.fxb").existsAsFile());
        EXPECT_EQ (current(), "");
        EXPECT_EQ (bar->presetBox.getSelectedId(), 0);

        // A restored name without a preset file shows as none, and Delete then takes nothing.
        restoreGamma();
        pumpMessages (20);
        EXPECT_EQ (bar->presetBox.getSelectedId(), 0);
        click (bar->deleteButton);
        // The restored name stays current even though it has no file and nothing was deleted.
        EXPECT_EQ (current(), "Gamma");
        EXPECT_TRUE (presetFolder().getChildFile ("Alpha.fxb").existsAsFile());

        // A Save right after the restore stores the restored values under the chosen name.
        pick ("Alpha");
        restoreGamma();
        // No messages are pumped between the restore and the save, yet the file must hold Gamma's
        // mix of 0.3 under the name Kept.
        bar->saveChosenFile (presetFolder().getChildFile ("Kept.fxb"));
        EXPECT_EQ (current(), "Kept");
        const auto saved = juce::parseXML (presetFolder().getChildFile ("Kept.fxb"));
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("presetName"), "Kept");
        auto* savedMix = saved->getChildByAttribute ("id", "mix");
        ASSERT_NE (savedMix, nullptr);
        EXPECT_FLOAT_EQ ((float) savedMix->getDoubleAttribute ("value"), 0.3f);
        pumpMessages (20);
        EXPECT_EQ (bar->presetBox.getText(), "Kept");
    }
}

// --- the preset writer ----------------------------------------------------------------

TEST_F (PresetBarTest, SavedNamesFollowTheChosenFile)
{
    struct Case
    {
        const char* what;
        juce::File chosen;
        const char* name;
        const char* written;
    };

    // The preset name is the chosen file's path relative to the preset folder, without its
    // extension, and the file is always written as .fxb inside the folder. A file chosen outside
    // the folder keeps only its base name. A leading dot stays part of the name.
    const Case cases[] {
        { "in the folder", presetFolder().getChildFile ("Big Hall.fxb"), "Big Hall", "Big Hall.fxb" },
        { "in a sub-folder", presetFolder().getChildFile ("Live/Big Hall.fxb"), "Live/Big Hall", "Live/Big Hall.fxb" },
        { "two folders deep", presetFolder().getChildFile ("Live/Small/Cup.fxb"), "Live/Small/Cup", "Live/Small/Cup.fxb" },
        { "dots in the name", presetFolder().getChildFile ("Warm.Room"), "Warm", "Warm.fxb" },
        { "no extension", presetFolder().getChildFile ("Hall"), "Hall", "Hall.fxb" },
        { "outside the folder", home.folder().getChildFile ("Plate.txt"), "Plate", "Plate.fxb" },
        { "leading dot", presetFolder().getChildFile (".hidden"), ".hidden", ".hidden.fxb" },
    };

    openBar();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bar->saveChosenFile (c.chosen);
        EXPECT_EQ (current(), c.name);
        EXPECT_TRUE (presetFolder().getChildFile (c.written).existsAsFile());
        // The saved preset is selected at the id matching its index in getAllPresets plus 1, so
        // the list was read again after each write.
        EXPECT_EQ (bar->presetBox.getSelectedId(), presets().getAllPresets().indexOf (c.name) + 1);
        EXPECT_GT (bar->presetBox.getSelectedId(), 0);
    }

    // Nothing is written at the chosen location outside the preset folder itself.
    EXPECT_FALSE (home.folder().getChildFile ("Plate.txt").exists());
    EXPECT_FALSE (home.folder().getChildFile ("Plate.fxb").exists());
}

TEST_F (PresetBarTest, SavedFileIsTheStateWithoutDeviceEntries)
{
    openBar();
    // These device entries are in the live tree only to show that the writer leaves them out of
    // the file.
    processor->parameterState.state.setProperty (ZEL::IDs::DEVICE_IP, "10.0.0.7", nullptr);
    processor->parameterState.state.getOrCreateChildWithName (ZEL::IDs::DEVICE_IP_LIST, nullptr)
        .appendChild (juce::ValueTree ("DEVICE"), nullptr);
    setParameter (*processor, "decay", 0.6f);

    bar->saveChosenFile (presetFolder().getChildFile ("Dark.fxb"));

    const auto text = presetFolder().getChildFile ("Dark.fxb").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once every CR LF pair is removed, no lone CR or LF may remain.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF";

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "state");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Dark");
    EXPECT_FALSE (xml->hasAttribute ("DEVICE_IP"));
    EXPECT_EQ (xml->getChildByName ("DEVICE_IP_LIST"), nullptr);
    // The eight children are the PARAM entries. The device list and device attribute are left out
    // of the file.
    EXPECT_EQ (xml->getNumChildElements(), 8);

    auto* decay = xml->getChildByAttribute ("id", "decay");
    ASSERT_NE (decay, nullptr);
    EXPECT_FLOAT_EQ ((float) decay->getDoubleAttribute ("value"), 0.6f);

    // The live state keeps its device entries.
    EXPECT_EQ (processor->parameterState.state.getProperty (ZEL::IDs::DEVICE_IP).toString(), "10.0.0.7");
    EXPECT_TRUE (processor->parameterState.state.getChildWithName (ZEL::IDs::DEVICE_IP_LIST).isValid());
}

TEST_F (PresetBarTest, SavingOverAPresetReplacesItWithoutAsking)
{
    openBar();
    setParameter (*processor, "mix", 0.2f);
    bar->saveChosenFile (presetFolder().getChildFile ("Same.fxb"));
    setParameter (*processor, "mix", 0.8f);
    bar->saveChosenFile (presetFolder().getChildFile ("Same.fxb"));

    setParameter (*processor, "mix", 0.5f);
    presets().loadPreset ("Same");
    EXPECT_FLOAT_EQ (mix(), 0.8f);
    // The second save replaced the first file without a prompt, so loading gives 0.8 and the
    // folder holds one preset.
    EXPECT_EQ (presets().getAllPresets(), juce::StringArray ("Same"));
}

TEST_F (PresetBarTest, CancelledDialogDoesNothingAndAnEmptyNameOnlyReloadsTheList)
{
    writePreset ("First", 0.1f);
    openBar();
    writePreset ("Second", 0.2f);

    // An empty File stands for a cancelled dialog: nothing is written, nothing becomes current and
    // the menu is not read again.
    bar->saveChosenFile (juce::File());
    EXPECT_EQ (current(), "");
    EXPECT_EQ (menuOf (*bar), "1:First|--|1000000:Open Presets Folder...");

    // The root folder has no name: nothing is recorded or written, but the list is read again.
    bar->saveChosenFile (juce::File ("/"));
    EXPECT_EQ (current(), "");
    // getAllPresets reads the folder itself, so it lists both files whatever the menu showed.
    EXPECT_EQ (presets().getAllPresets(), juce::StringArray ("First", "Second"));
    EXPECT_EQ (menuOf (*bar), "1:First|2:Second|--|1000000:Open Presets Folder...");
}

TEST_F (PresetBarTest, ARestoredNameShowsOnlyWhileItsFileIsThere)
{
    writePreset ("Alpha", 0.1f);
    writePreset ("Beta", 0.2f);
    openBar();
    presets().loadPreset ("Beta");
    juce::MemoryBlock beta;
    processor->getStateInformation (beta);
    presets().loadPreset ("Alpha");
    pumpMessages (20);
    ASSERT_EQ (bar->presetBox.getText(), "Alpha");

    // The file goes behind the bar's back: a restore that names it shows no preset.
    ASSERT_TRUE (presetFolder().getChildFile ("Beta.fxb").deleteFile());
    processor->setStateInformation (beta.getData(), (int) beta.getSize());
    pumpMessages (20);
    // The restore names Beta, but with its file gone the panel selects nothing.
    EXPECT_EQ (bar->presetBox.getSelectedId(), 0);

    // A file that appears after the bar read the folder shows once a restore names it.
    presets().loadPreset ("Alpha");
    pumpMessages (20);
    writePreset ("Beta", 0.2f);
    // The panel read the folder before Beta was written again. Its showing Beta after this restore
    // means the restore makes it read the folder again.
    processor->setStateInformation (beta.getData(), (int) beta.getSize());
    pumpMessages (20);
    EXPECT_EQ (bar->presetBox.getText(), "Beta");
}
