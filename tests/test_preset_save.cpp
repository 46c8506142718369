// Preset saves through the window's Save and through the render tool, on real files in a
// temporary home: long and odd names land inside the preset folder, and a save that
// fails leaves the folder and the current name as they were and says so. A render run
// that fails writes none of its outputs.

#include "AlertBoxes.h"
#include "HostileStates.h"
#include "MessagePump.h"
#include "ProcessorProbe.h"
#include "TestHome.h"
#include "ToolRun.h"
#include "XDisplay.h"
#include "zel_preset_bar.h"
#include "zel_preset_panel.h"

#include <gtest/gtest.h>

#include <optional>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Used as both user and group id whenever a test must act without root's rights, through setfsuid
// in this process or setpriv for the child.
constexpr uid_t nobody = 65534;

// A name of exactly this many UTF-8 bytes: three-byte CJK characters, padded with "a".
juce::String cjkName (int bytes)
{
    // kyo is one character of three UTF-8 bytes; cjkName (251) gives 83 of them, 249 bytes, plus
    // "aa"; cjkName (252) gives 84 with no padding; cjkName (256) gives 85 plus one "a".
    const juce::String kyo (juce::CharPointer_UTF8 ("\xe9\x9f\xbf"));
    return juce::String::repeatedString (kyo, bytes / 3) + juce::String::repeatedString ("a", bytes % 3);
}

// The file path spelled out, so no "~" in it is ever read as the home folder.
juce::File below (const juce::File& folder, const juce::String& relativePath)
{
    return juce::File (folder.getFullPathName() + "/" + relativePath);
}

// Every file and folder below folder, hidden ones included, as sorted relative paths.
juce::StringArray everythingBelow (const juce::File& folder)
{
    juce::StringArray paths;

    // Recursive and without following symbolic links, so a link cannot pull files from outside the
    // folder into the listing.
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                   juce::File::FollowSymlinks::no))
        paths.add (file.getRelativePathFrom (folder));

    // Case-sensitive sort, giving a fixed order so two listings can be compared as they stand.
    paths.sort (false);
    return paths;
}

// As everythingBelow, each file followed by its bytes.
juce::StringArray contentsBelow (const juce::File& folder)
{
    auto paths = everythingBelow (folder);

    for (auto& path : paths)
    {
        juce::MemoryBlock bytes;

        // Folders fail to load as data and stay bare paths; each file gets its bytes in base64
        // appended, so two listings differ when any byte does.
        if (below (folder, path).loadFileAsData (bytes))
            path << " " << bytes.toBase64Encoding();
    }

    return paths;
}

// Writes the file in place: the framework's own replacement goes through a temporary
// file whose name is too long beside a name this long.
bool writeInPlace (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file);
    // A JUCE FileOutputStream on an existing file starts at its end, so the position goes back to
    // 0 and the rest is cut off before writing; the text is written as UTF-8 without a byte-order
    // mark and with line endings left alone.
    return out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.writeText (text, false, false, nullptr);
}

std::unique_ptr<juce::XmlElement> presetXml (const juce::File& file)
{
    // Null when the file is missing or not XML, which the callers assert against.
    return juce::parseXML (file.loadFileAsString());
}

double paramValue (const juce::XmlElement& xml, const char* id)
{
    const auto* element = xml.getChildByAttribute ("id", id);
    // -1 when no element has that id, so a missing parameter fails the comparisons with expected
    // values.
    return element != nullptr ? element->getDoubleAttribute ("value") : -1.0;
}

// The open modal box, waited for at most 2 s.
juce::AlertWindow* modalBox()
{
    return waitForAlertBox (200);
}

void closeModalBoxes()
{
    auto& modal = *juce::ModalComponentManager::getInstance();

    // At most 10 rounds, each closing the top box with result 0 and pumping messages so the close
    // takes effect before counting again.
    for (int i = 0; i < 10 && modal.getNumModalComponents() > 0; ++i)
    {
        modal.getModalComponent (0)->exitModalState (0);
        pumpMessages (50);
    }
}

// Makes folder read-only. Root writes there all the same, so a root test either drops
// this thread's file-system identity to nobody (which also drops the capabilities that
// let root write anywhere) or starts its child as nobody.
class ReadOnlyFolder
{
public:
    // 0555 removes every write bit; the identity is dropped only when asked and only when running
    // as root, and droppedIdentity records that for the destructor.
    ReadOnlyFolder (const juce::File& folderToLock, bool dropThisThreadsIdentity) : folder (folderToLock)
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

        if (dropThisThreadsIdentity && ::geteuid() == 0)
        {
            ::setfsuid (nobody);
            droppedIdentity = true;
        }
    }

    ~ReadOnlyFolder()
    {
        // The identity goes back to root first, since as nobody the chmod below would not be
        // allowed on a folder root created.
        if (droppedIdentity)
            ::setfsuid (0);

        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

private:
    juce::File folder;
    bool droppedIdentity = false;
};

// A save that must fail: the name, whether the preset folder is read-only, and the
// reason the user is given.
struct FailedSave
{
    const char* what;
    juce::String name;
    bool readOnlyFolder;
    const char* reason;
};

class PresetSave : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed save opens a box, so the display is chosen before any component exists.
        ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
        processor = makeProcessor();
        // Checked before any save, so no test can write into a preset folder outside the temporary
        // home.
        ASSERT_TRUE (presets().presetFolder.isAChildOf (home.folder()));
        bar = std::make_unique<Gui::PresetPanel> (presets());
    }

    void TearDown() override
    {
        // Boxes close before the panel goes, and the panel before the processor, since the panel
        // was built on the processor's preset manager.
        closeModalBoxes();
        bar.reset();
        processor.reset();
    }

    Service::PresetManager& presets() { return *processor->presetManager; }
    juce::File presetFolder() { return presets().presetFolder; }
    // Built with below, so a name such as "~tilde" or "~/Hall" stays inside the preset folder.
    juce::File presetFile (const juce::String& name) { return below (presetFolder(), name + ".fxb"); }
    juce::String current() { return presets().getCurrentPresetName(); }
    float mix() { return getParameter (*processor, "mix"); }

    const TestHome home;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<Gui::PresetPanel> bar;
};
} // namespace

TEST_F (PresetSave, TheWindowSavesLongAndOddNamesInsideThePresetFolder)
{
    struct Case
    {
        const char* what;
        juce::File chosen;
        juce::String name;
    };

    const auto longest = cjkName (251);
    const Case cases[] {
        { "CJK of 251 bytes", presetFile (longest), longest },
        { "leading tilde", presetFile ("~tilde"), "~tilde" },
        { "tilde as a folder", presetFile ("~/Hall"), "~/Hall" },
        { "tilde after a folder", presetFile ("a/~b"), "a/~b" },
        { "quotes", presetFile ("Say \"Hi\" & it's <big>"), "Say \"Hi\" & it's <big>" },
        { "chosen above the folder", presetFolder().getChildFile ("../x.fxb"), "x" },
        { "chosen elsewhere", home.folder().getChildFile ("abs/y.fxb"), "y" },
    };

    // 251 bytes of name plus ".fxb" make 255 bytes, the longest file name that must still succeed;
    // the failure cases start at 252.
    ASSERT_EQ (longest.getNumBytesAsUTF8() + 4, 255u);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        // 0.1, 0.2 up to 0.7: a different mix per case, so loading each preset back shows its own
        // file was read.
        const auto savedMix = 0.1f * (float) (i + 1);
        setParameter (*processor, "mix", savedMix);

        // Saves as the window does once a file was chosen; no box may open for any of these names.
        bar->saveChosenFile (c.chosen);

        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ (current(), c.name);
        const auto xml = presetXml (presetFile (c.name));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("presetName"), c.name);
        EXPECT_FLOAT_EQ ((float) paramValue (*xml, "mix"), savedMix);
        EXPECT_TRUE (presets().getAllPresets().contains (c.name));

        // Mix moved away to 1.0 so that the load, not the earlier setting, brings savedMix back.
        setParameter (*processor, "mix", 1.0f);
        presets().loadPreset (c.name);
        EXPECT_FLOAT_EQ (mix(), savedMix);
    }

    // Nothing outside the preset folder, and only preset files inside it.
    EXPECT_EQ (everythingBelow (presetFolder().getParentDirectory()).joinIntoString ("|"),
               "Presets|Presets/Say \"Hi\" & it's <big>.fxb|Presets/a|Presets/a/~b.fxb|Presets/x.fxb|Presets/y.fxb"
               "|Presets/~|Presets/~/Hall.fxb|Presets/~tilde.fxb|Presets/" + longest + ".fxb");
    // The absolute choice was saved as y inside the folder, so no abs folder appears in home, and
    // "~/Hall" did not land in home as Hall.fxb.
    EXPECT_FALSE (home.folder().getChildFile ("abs").exists());
    EXPECT_FALSE (home.folder().getChildFile ("Hall.fxb").exists());
}

TEST_F (PresetSave, ALongNamedPresetSavedEarlierIsOverwritten)
{
    for (const auto bytes : { 234, 251 })
    {
        SCOPED_TRACE (bytes);
        const auto name = cjkName (bytes);
        // An existing preset with mix 0.1, written in place since replaceWithText would need a
        // temporary name too long beside this one.
        ASSERT_TRUE (writeInPlace (presetFile (name), "<state><PARAM id=\"mix\" value=\"0.1\"/></state>"));
        setParameter (*processor, "mix", 0.8f);

        bar->saveChosenFile (presetFile (name));

        setParameter (*processor, "mix", 0.5f);
        presets().loadPreset (name);
        EXPECT_FLOAT_EQ (mix(), 0.8f);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        // Only the preset file remains, so the overwrite left no temporary or backup file behind.
        EXPECT_EQ (everythingBelow (presetFolder()), juce::StringArray (name + ".fxb"));
        // Removed so the next length starts from an empty folder.
        presetFile (name).deleteFile();
    }
}

TEST_F (PresetSave, AFailedSaveSaysWhyAndKeepsTheFolderAndTheCurrentName)
{
    // cjkName (255) + "a" is a 256-byte folder name, one byte past the 255 a single name may
    // reach.
    const FailedSave cases[] {
        { "name of 252 bytes", cjkName (252), false, "File name too long" },
        { "sub-folder name of 256 bytes", cjkName (255) + "a/Room", false, "File name too long" },
        { "new sub-folder, file name of 252 bytes", "newsub/" + cjkName (252), false, "File name too long" },
        { "new sub-folders, the second of 256 bytes", "newsub/" + cjkName (255) + "a/Room", false, "File name too long" },
        { "no write permission", "Locked", true, "Permission denied" },
    };

    // A first save, with mix 0.3, that every failed save below must leave as it is.
    setParameter (*processor, "mix", 0.3f);
    bar->saveChosenFile (presetFile ("Before"));
    ASSERT_EQ (current(), "Before");
    const auto filesBefore = everythingBelow (presetFolder());
    const auto textBefore = presetFile ("Before").loadFileAsString();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setParameter (*processor, "mix", 0.9f);

        {
            // The lock lasts only for the save: leaving the block restores the rights and this
            // thread's identity before the box is checked and before the next case.
            std::optional<ReadOnlyFolder> readOnly;

            if (c.readOnlyFolder)
                readOnly.emplace (presetFolder(), true);

            bar->saveChosenFile (presetFile (c.name));
        }

        auto* box = modalBox();
        ASSERT_NE (box, nullptr) << "no box says the save failed";
        EXPECT_TRUE (box->isOnDesktop());
        EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (box->getName(), "Preset not saved");
        // The text quotes the name as given and carries the system's reason, such as "File name
        // too long".
        EXPECT_TRUE (box->getDescription().contains ("\"" + c.name + "\" could not be saved")) << box->getDescription();
        EXPECT_TRUE (box->getDescription().contains (c.reason)) << box->getDescription();
        closeModalBoxes();

        // Neither the manager nor the panel's box took the failed name, and no file or folder was
        // added or changed.
        EXPECT_EQ (current(), "Before");
        EXPECT_EQ (bar->presetBox.getText(), "Before");
        EXPECT_EQ (everythingBelow (presetFolder()), filesBefore);
        EXPECT_EQ (presetFile ("Before").loadFileAsString(), textBefore);
    }
}

// --- the render tool's --save-preset -----------------------------------------------------

namespace
{
class RenderSave : public PresetSave
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so display, home and processor exist before the work folder
        // is made under home.
        PresetSave::SetUp();
        ASSERT_TRUE (work.createDirectory());
        // 2 × 256 = 512 floats of zero, 2048 bytes, the input every run reads.
        const std::vector<float> silence (2 * 256, 0.0f);
        ASSERT_TRUE (input.replaceWithData (silence.data(), silence.size() * sizeof (float)));
    }

    // Runs the tool on 256 frames of silence, one block, into output and stateOut; as
    // nobody when asked and run as root.
    ToolRun render (const juce::StringArray& options, bool withoutPrivileges = false)
    {
        stateOut.deleteFile();
        output.deleteFile();
        return run (options, stateOut.getFullPathName(), output.getFullPathName(), withoutPrivileges);
    }

    ToolRun run (const juce::StringArray& options, const juce::String& statePath, const juce::String& outputPath,
                 bool withoutPrivileges = false)
    {
        juce::StringArray command;

        // setpriv goes in front only for a root run that asked to drop privileges; otherwise the
        // tool runs as this process's user.
        if (withoutPrivileges && ::geteuid() == 0)
            command.addArray ({ "setpriv", "--reuid=" + juce::String (nobody), "--regid=" + juce::String (nobody),
                                "--clear-groups" });

        command.add (NEBELGRUND_RENDER_PATH);
        command.addArray (options);
        // The state path and the two audio files always come last, after the test's options.
        command.addArray ({ "--state-out", statePath, input.getFullPathName(), outputPath });

        return runToEnd (command);
    }

    std::unique_ptr<juce::XmlElement> writtenState (const juce::File& file)
    {
        juce::MemoryBlock blob;
        file.loadFileAsData (blob);
        // Null when the file is missing or does not hold XML in the binary form getXmlFromBinary
        // reads.
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    }

    // Declared in this order so work is set before the three files built from it.
    const juce::File work = home.folder().getChildFile ("render");
    const juce::File input = work.getChildFile ("in.f32");
    const juce::File output = work.getChildFile ("out.f32");
    const juce::File stateOut = work.getChildFile ("state.bin");
};
} // namespace

TEST_F (RenderSave, SavesTheStateAfterPresetAndSettingsAndBeforeAnyAudio)
{
    // Base holds mix 0.4 and size 0.5, the starting point every run loads.
    ASSERT_TRUE (presetFile ("Base").replaceWithText (
        "<state><PARAM id=\"mix\" value=\"0.4\"/><PARAM id=\"size\" value=\"0.5\"/></state>"));

    for (const auto& name : { juce::String ("Live/Big Hall"), cjkName (251), juce::String ("~tilde"),
                              juce::String ("a/~b"), juce::String ("Say \"Hi\" & it's") })
    {
        SCOPED_TRACE (name);
        // The preset loads mix 0.4, --set makes it 0.25, and --at 0:mix=0.75 changes it at the
        // first frame; the saved preset must show 0.25 and the state after the audio 0.75.
        const auto run = render ({ "--load-preset", "Base", "--set", "mix=0.25", "--at", "0:mix=0.75", "--save-preset", name });
        ASSERT_EQ (run.exitCode, 0) << run.errors;

        const auto preset = presetXml (presetFile (name));
        ASSERT_NE (preset, nullptr);
        EXPECT_EQ (preset->getStringAttribute ("presetName"), name);
        // Device entries are kept out of the preset file.
        EXPECT_FALSE (preset->hasAttribute ("DEVICE_IP"));
        EXPECT_EQ (preset->getChildByName ("DEVICE_IP_LIST"), nullptr);
        EXPECT_FLOAT_EQ ((float) paramValue (*preset, "mix"), 0.25f);
        EXPECT_FLOAT_EQ ((float) paramValue (*preset, "size"), 0.5f);

        const auto state = writtenState (stateOut);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("presetName"), name);
        EXPECT_FLOAT_EQ ((float) paramValue (*state, "mix"), 0.75f);
        // The output exists as well, so the audio still ran after the save.
        EXPECT_TRUE (output.existsAsFile());
    }
}

TEST_F (RenderSave, AFailedSaveExitsWithTwoAndWritesNothing)
{
    const auto elsewhere = home.folder().getChildFile ("abs/x");
    const FailedSave cases[] {
        { "name of 252 bytes", cjkName (252), false, "File name too long" },
        { "new sub-folder, file name of 252 bytes", "newsub/" + cjkName (252), false, "File name too long" },
        { "above the folder", "../x", false, "outside the preset folder" },
        { "absolute path", elsewhere.getFullPathName(), false, "outside the preset folder" },
        { "no write permission", "Locked", true, "Permission denied" },
    };

    ASSERT_TRUE (presetFile ("Kept").replaceWithText ("<state/>"));
    const auto filesBefore = everythingBelow (presetFolder());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The lock leaves this thread's identity alone: the tool itself runs as nobody instead,
        // through render's last argument.
        std::optional<ReadOnlyFolder> readOnly;

        if (c.readOnlyFolder)
            readOnly.emplace (presetFolder(), false);

        const auto run = render ({ "--set", "mix=0.25", "--save-preset", c.name }, c.readOnlyFolder);
        // Unlocked right after the run, so the checks and the next case see a writable folder.
        readOnly.reset();

        EXPECT_EQ (run.exitCode, 2);
        // The error text is a single line once the trailing line break is trimmed.
        EXPECT_FALSE (run.errors.trimEnd().containsAnyOf ("\r\n")) << run.errors;
        EXPECT_TRUE (run.errors.contains ("cannot save preset")) << run.errors;
        EXPECT_TRUE (run.errors.contains (c.reason)) << run.errors;
        // render deleted both outputs before the run, so their absence shows the failing run
        // created neither.
        EXPECT_FALSE (output.exists());
        EXPECT_FALSE (stateOut.exists());
        EXPECT_EQ (everythingBelow (presetFolder()), filesBefore);
    }

    // "../x" did not land beside the preset folder, and the absolute path's folder was never made.
    EXPECT_FALSE (presetFolder().getSiblingFile ("x.fxb").exists());
    EXPECT_FALSE (elsewhere.getParentDirectory().exists());
}

TEST_F (RenderSave, ARunThatFailsWritesNoneOfItsOutputs)
{
    // Each prepared input fails in its own way: a doctype in a preset, a state file of plain text,
    // one with 70 elements, and an output path that is a folder.
    ASSERT_TRUE (presetFile ("Doctype").replaceWithText ("<!DOCTYPE state><state><PARAM id=\"mix\" value=\"0.5\"/></state>"));
    ASSERT_TRUE (work.getChildFile ("text.bin").replaceWithText ("no state"));
    const auto seventyElements = hostStateBlob ("<state>" + juce::String::repeatedString ("<PARAM id=\"mix\" value=\"0.5\"/>", 70).toStdString() + "</state>");
    ASSERT_TRUE (work.getChildFile ("big.bin").replaceWithData (seventyElements.data(), seventyElements.size()));
    ASSERT_TRUE (work.getChildFile ("folder.f32").createDirectory());

    // Paths spelled out under work, as below does, so a name starting with "~" stays in work.
    const auto path = [this] (const juce::String& name) { return work.getFullPathName() + "/" + name; };
    const auto state = stateOut.getFullPathName();
    const auto out = output.getFullPathName();

    struct Case
    {
        const char* what;
        juce::StringArray options;
        juce::String statePath, outputPath;
        const char* error;
    };

    const Case cases[] {
        { "refused state", { "--state-in", path ("text.bin"), "--save-preset", "Hall" }, state, out, "text.bin was refused" },
        { "state of 70 elements", { "--state-in", path ("big.bin"), "--save-preset", "Hall" }, state, out, "big.bin was refused" },
        { "refused preset", { "--load-preset", "Doctype", "--save-preset", "Hall" }, state, out, "\"Doctype\" was refused" },
        { "OUT in a missing folder", {}, state, path ("nodir/out.f32"), "No such file or directory" },
        { "OUT in a missing folder, saving over a preset", { "--save-preset", "Hall" }, state, path ("nodir/out.f32"),
          "No such file or directory" },
        { "state in a missing folder, saving a preset in a new folder", { "--save-preset", "Live/New" },
          path ("nodir/state.bin"), out, "No such file or directory" },
        // These fail only once the preset or the state is in place, which is then undone.
        { "state name of 256 bytes, saving over a preset", { "--save-preset", "Hall" }, path (cjkName (256)), out,
          "File name too long" },
        { "OUT that is a folder, saving a preset in a new folder", { "--save-preset", "Live/New" }, state,
          path ("folder.f32"), "Is a directory" },
        { "preset in a new folder, file name of 252 bytes", { "--save-preset", "newsub/" + cjkName (252) }, state, out,
          "File name too long" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from the same Hall preset and earlier outputs, recorded with their
        // bytes so any change, deletion or new file shows up after the run.
        ASSERT_TRUE (presetFile ("Hall").replaceWithText ("<state><PARAM id=\"mix\" value=\"0.4\"/></state>"));
        ASSERT_TRUE (stateOut.replaceWithText ("earlier state"));
        ASSERT_TRUE (output.replaceWithText ("earlier output"));
        const auto presetsBefore = contentsBelow (presetFolder());
        const auto workBefore = contentsBelow (work);

        // Run directly rather than through render, so the earlier outputs stay in place and must
        // still be there afterwards.
        const auto result = run (c.options, c.statePath, c.outputPath);

        EXPECT_EQ (result.exitCode, 2);
        EXPECT_FALSE (result.errors.trimEnd().containsAnyOf ("\r\n")) << result.errors;
        EXPECT_TRUE (result.errors.contains (c.error)) << result.errors;
        EXPECT_EQ (contentsBelow (presetFolder()), presetsBefore);
        EXPECT_EQ (contentsBelow (work), workBefore);
    }
}

TEST_F (RenderSave, EveryNameTheFileSystemTakesIsWritten)
{
    for (const auto bytes : { 254, 255 })
    {
        SCOPED_TRACE (bytes);
        // 254 and 255 bytes for the state file; the output name is cjkName (bytes - 1) plus "o",
        // just as long and still distinct.
        const auto statePath = work.getFullPathName() + "/" + cjkName (bytes);
        const auto outputPath = work.getFullPathName() + "/" + cjkName (bytes - 1) + "o";

        const auto result = run ({ "--set", "mix=0.25", "--save-preset", "Hall" }, statePath, outputPath);

        ASSERT_EQ (result.exitCode, 0) << result.errors;
        const auto state = writtenState (juce::File (statePath));
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("presetName"), "Hall");
        EXPECT_FLOAT_EQ ((float) paramValue (*state, "mix"), 0.25f);
        // The output is as long as the input, 2048 bytes.
        EXPECT_EQ (juce::File (outputPath).getSize(), (juce::int64) (2 * 256 * sizeof (float)));
        juce::StringArray expected (cjkName (bytes - 1) + "o", cjkName (bytes), "in.f32");
        expected.sort (false);
        // Exactly these three entries, so no temporary file is left in work.
        EXPECT_EQ (everythingBelow (work), expected);
        // Removed so the next length starts from a clean work folder.
        juce::File (statePath).deleteFile();
        juce::File (outputPath).deleteFile();
    }
}
