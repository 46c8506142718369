// The preset manager on real preset files in a temporary home: folder, listing,
// loading, refused names and hostile files, and nebelgrund-render's --load-preset and --state-in.

#include "HostileStates.h"
#include "ProcessorProbe.h"
#include "Rendering.h"
#include "ToolRun.h"
#include "UserFolders.h"
#include "zel_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// Builds one indented PARAM element line ending in CRLF; the value goes in as raw text, so a test
// can write values the loader must reject.
juce::String param (const char* id, const char* value)
{
    return juce::String ("  <PARAM id=\"") + id + "\" value=\"" + value + "\"/>\r\n";
}

// Wraps the children in an XML declaration and a root element; rootAttributes is pasted straight
// after the tag name, so it needs its own leading space, and tag lets a case write a foreign root
// such as Preset or STATE.
juce::String presetText (const juce::String& children, const juce::String& rootAttributes = {}, const juce::String& tag = "state")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + tag + rootAttributes + ">\r\n" + children + "</" + tag + ">\r\n";
}

// The expected preset folder, three named levels below the given documents folder; tests build
// paths from this rather than asking the manager, so a wrong manager folder shows up as a mismatch
// or a missing preset.
juce::File presetFolderIn (const juce::File& documents)
{
    return documents.getChildFile ("Orbenwald").getChildFile ("Nebelgrund").getChildFile ("Presets");
}

// Creates the parent folders first so nested names like Live/Big Hall.fxb can be written; the
// fatal assertion returns only from this helper, not from the calling test.
void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

int countChildren (const juce::ValueTree& tree, const juce::Identifier& type)
{
    int count = 0;

    for (const auto& child : tree)
        count += child.hasType (type) ? 1 : 0;

    return count;
}

// Snapshots every parameter's normalised value in the processor's parameter order, so two
// snapshots compare element by element.
std::vector<float> valuesOf (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

bool allFinite (const Signal& signal)
{
    return std::all_of (signal.samples.begin(), signal.samples.end(), [] (float s) { return std::isfinite (s); });
}

// Members are built in declaration order, so the temporary home exists before makeProcessor runs,
// and the files tests write under folder() are where the processor looks.
class PresetFiles : public testing::Test
{
protected:
    juce::File folder() const { return presetFolderIn (home.documentsFolder()); }
    void writePreset (const juce::String& relativePath, const juce::String& text) const { writeFile (folder().getChildFile (relativePath), text); }

    // These go through the processor member on each call, so they follow the new processor when a
    // test replaces it inside a loop.
    Service::PresetManager& presets() { return *processor->presetManager; }
    juce::ValueTree state() { return processor->parameterState.state; }
    float value (const char* id) { return getParameter (*processor, id); }

    TestHome home;
    std::unique_ptr<PluginProcessor> processor = makeProcessor();
};
} // namespace

// The bool is handed to setUpUserFolders; the name printer below labels true as the case where a
// user-dirs file moves the folders.
class PresetFolder : public testing::TestWithParam<bool>
{
};

TEST_P (PresetFolder, IsCreatedBelowTheDocumentsFolderAndTheStateGetsOneDeviceList)
{
    const TestHome home;
    const auto folders = setUpUserFolders (home, GetParam());

    const auto processor = makeProcessor();

    // The folder must sit under whichever documents folder setUpUserFolders reported, and must
    // already exist right after construction.
    const auto expected = presetFolderIn (folders.documents);
    EXPECT_EQ (processor->presetManager->presetFolder, expected);
    EXPECT_TRUE (expected.isDirectory());

    const auto state = processor->parameterState.state;
    // Before any preset is loaded the state holds exactly one DEVICE_IP_LIST, as its last child,
    // and sets neither presetName nor DEVICE_IP.
    EXPECT_EQ (countChildren (state, ZEL::IDs::DEVICE_IP_LIST), 1);
    EXPECT_TRUE (state.getChild (state.getNumChildren() - 1).hasType (ZEL::IDs::DEVICE_IP_LIST));
    EXPECT_FALSE (state.hasProperty ("presetName"));
    EXPECT_FALSE (state.hasProperty (ZEL::IDs::DEVICE_IP));
}

INSTANTIATE_TEST_SUITE_P (Homes, PresetFolder, testing::Values (false, true),
                          [] (const testing::TestParamInfo<bool>& row) { return row.param ? "MovedByUserDirsFile" : "DefaultFolders"; });

TEST_F (PresetFiles, ListingIsRecursiveInNaturalOrderWithoutRegardToCase)
{
    writePreset ("Hall 10.fxb", presetText (param ("mix", "0.1")));
    writePreset ("hall 2.fxb", presetText (param ("mix", "0.2")));
    writePreset ("Live/Big Hall.fxb", presetText (param ("mix", "0.3")));
    writePreset ("notes.txt", "not a preset");

    // hall 2 comes before Hall 10 because numbers compare by value and case is ignored; the nested
    // file is listed by its path relative to the folder without extension, and notes.txt is
    // skipped.
    EXPECT_EQ (presets().getAllPresets(), juce::StringArray ({ "hall 2", "Hall 10", "Live/Big Hall" }));
}

TEST_F (PresetFiles, ABareExtensionIsListedWithAnEmptyNameAndAnUpperCaseExtensionIsNot)
{
    writePreset ("Hall.fxb", presetText (param ("mix", "0.1")));
    writePreset (".fxb", presetText (param ("mix", "0.2")));
    writePreset ("Bright.FXB", presetText (param ("mix", "0.3")));

    // Only the lowercase .fxb extension counts, so Bright.FXB is missing, while the bare .fxb file
    // is listed with an empty name.
    const auto names = presets().getAllPresets();
    EXPECT_EQ (names.size(), 2);
    EXPECT_TRUE (names.contains (""));
    EXPECT_TRUE (names.contains ("Hall"));

    // The empty name is listed but loading it changes nothing: mix keeps its starting 1.0 and no
    // presetName is recorded.
    presets().loadPreset ("");
    EXPECT_EQ (value ("mix"), 1.0f);
    EXPECT_FALSE (state().hasProperty ("presetName"));
}

TEST_F (PresetFiles, AFolderLinkedBackIntoItselfIsListedOnce)
{
    writePreset ("Live/Big Hall.fxb", presetText (param ("mix", "0.3")));
    // Makes Live/loop a symbolic link to the preset folder itself; a listing that followed it
    // would revisit Live and repeat Big Hall or never end.
    ASSERT_TRUE (folder().createSymbolicLink (folder().getChildFile ("Live").getChildFile ("loop"), true));

    EXPECT_EQ (presets().getAllPresets(), juce::StringArray ({ "Live/Big Hall" }));
}

TEST_F (PresetFiles, LoadingANestedPresetSetsTheParametersAndRecordsItsName)
{
    writePreset ("Live/Big Hall.fxb",
                 presetText (param ("mix", "0.25") + param ("size", "0.5") + param ("decay", "0.6"), " presetName=\"Something else\""));

    // The presetName attribute inside the file is ignored; the name recorded is the one passed to
    // loadPreset.
    presets().loadPreset ("Live/Big Hall");

    EXPECT_FLOAT_EQ (value ("mix"), 0.25f);
    EXPECT_FLOAT_EQ (value ("size"), 0.5f);
    EXPECT_FLOAT_EQ (value ("decay"), 0.6f);
    EXPECT_EQ (presets().getCurrentPresetName(), "Live/Big Hall");
    EXPECT_EQ (state()["presetName"].toString(), "Live/Big Hall");

    // The device entries follow the file's children; parameters the file lacks come after them.
    ASSERT_TRUE (state().hasProperty (ZEL::IDs::DEVICE_IP));
    // DEVICE_IP is added on load although neither the fresh state nor the file set it, and it
    // stays empty.
    EXPECT_EQ (state()[ZEL::IDs::DEVICE_IP].toString(), "");
    EXPECT_EQ (countChildren (state(), ZEL::IDs::DEVICE_IP_LIST), 1);
    EXPECT_TRUE (state().getChild (3).hasType (ZEL::IDs::DEVICE_IP_LIST));
    // Nine children: the file's three PARAMs at indexes 0 to 2, the device list at 3, then five
    // parameters the file did not name.
    EXPECT_EQ (state().getNumChildren(), 9);
}

TEST_F (PresetFiles, LoadingKeepsTheLiveDeviceEntries)
{
    state().setProperty (ZEL::IDs::DEVICE_IP, "192.168.0.9", nullptr);
    state().getChildWithName (ZEL::IDs::DEVICE_IP_LIST).appendChild (juce::ValueTree ("DEVICE"), nullptr);
    // Hall carries its own DEVICE_IP and an empty DEVICE_IP_LIST; the live address set above must
    // survive it.
    writePreset ("Hall.fxb", presetText (param ("mix", "0.25") + "  <DEVICE_IP_LIST/>\r\n", " DEVICE_IP=\"10.0.0.1\""));
    writePreset ("Room.fxb", presetText (param ("mix", "0.5")));

    presets().loadPreset ("Hall");
    EXPECT_EQ (state()[ZEL::IDs::DEVICE_IP].toString(), "192.168.0.9");
    EXPECT_EQ (countChildren (state(), ZEL::IDs::DEVICE_IP_LIST), 2);

    presets().loadPreset ("Room");
    EXPECT_FLOAT_EQ (value ("mix"), 0.5f);
    EXPECT_EQ (state()[ZEL::IDs::DEVICE_IP].toString(), "192.168.0.9");
    // Room has no device entries, so loading it leaves exactly one list, still holding the one
    // live DEVICE child.
    ASSERT_EQ (countChildren (state(), ZEL::IDs::DEVICE_IP_LIST), 1);
    EXPECT_EQ (state().getChildWithName (ZEL::IDs::DEVICE_IP_LIST).getNumChildren(), 1);
    EXPECT_EQ (presets().getCurrentPresetName(), "Room");
}

TEST_F (PresetFiles, IncompleteAndForeignPresets)
{
    struct Case
    {
        const char* name;
        juce::String text;
        float mix;
        const char* stateType;
        const char* currentPreset;
    };

    // Rows that parse as XML become the current preset: a missing mix PARAM keeps 0.4 from Before,
    // a PARAM without value gives 1.0, and foreign or capitalised roots still apply 0.7 while the
    // state's type stays state; text that is not XML or is malformed changes nothing and Before
    // stays current.
    const Case cases[] {
        { "no PARAM for mix", presetText (param ("size", "0.5")), 0.4f, "state", "Preset" },
        { "PARAM without value", presetText ("  <PARAM id=\"mix\"/>\r\n"), 1.0f, "state", "Preset" },
        { "another root tag", presetText (param ("mix", "0.7"), {}, "Preset"), 0.7f, "state", "Preset" },
        { "root tag in capitals", presetText (param ("mix", "0.7"), {}, "STATE"), 0.7f, "state", "Preset" },
        { "not XML", "mix = 0.7", 0.4f, "state", "Before" },
        { "malformed XML", "<state><PARAM id=\"mix\" value=\"0.7\"></state>", 0.4f, "state", "Before" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // A fresh processor per row, with Before loaded first so mix is 0.4 rather than the
        // starting 1.0; that lets each row tell left unchanged from reset.
        processor = makeProcessor();
        writePreset ("Before.fxb", presetText (param ("mix", "0.4")));
        presets().loadPreset ("Before");
        writePreset ("Preset.fxb", testCase.text);

        presets().loadPreset ("Preset");

        EXPECT_FLOAT_EQ (value ("mix"), testCase.mix);
        EXPECT_EQ (state().getType().toString(), testCase.stateType);
        EXPECT_EQ (presets().getCurrentPresetName(), testCase.currentPreset);
    }
}

TEST_F (PresetFiles, NamesLeadingOutsideThePresetFolderAreRefused)
{
    // outside.fxb sits in the home folder and escape.fxb right beside the preset folder; both must
    // survive every refused name.
    const auto outside = home.folder().getChildFile ("outside.fxb");
    const auto escape = folder().getParentDirectory().getChildFile ("escape.fxb");
    writeFile (outside, presetText (param ("mix", "0.11")));
    writeFile (escape, presetText (param ("mix", "0.12")));
    writePreset ("Live/Big Hall.fxb", presetText (param ("mix", "0.3")));

    // Each name resolves outside the preset folder: parent steps mixed with dot or doubled
    // separators, the absolute path of outside.fxb without its extension, and the root path alone.
    const juce::String refused[] { "../escape", "./../escape", "Live/../../escape", "Live/./../../escape",
                                   "../../../../outside", "Live//../../escape", outside.getFullPathName().dropLastCharacters (4),
                                   "/" };

    for (const auto& name : refused)
    {
        SCOPED_TRACE (name);

        // A refused name maps to the default File, never to the file it points at.
        EXPECT_EQ (presets().getPresetFile (name), juce::File());
        presets().loadPreset (name);
        // Deleting whatever getPresetFile returned must not remove either outside file; the
        // existsAsFile checks below confirm it.
        presets().getPresetFile (name).deleteFile();

        EXPECT_EQ (value ("mix"), 1.0f);
        EXPECT_FALSE (state().hasProperty ("presetName"));
        EXPECT_TRUE (outside.existsAsFile());
        EXPECT_TRUE (escape.existsAsFile());
    }

    EXPECT_EQ (presets().getAllPresets(), juce::StringArray ({ "Live/Big Hall" }));
}

TEST_F (PresetFiles, NamesThatStayInsideThePresetFolderStillWork)
{
    writePreset ("Hall.fxb", presetText (param ("mix", "0.2")));
    // ..Hall.fxb is a file whose name begins with two dots, not a step to the parent.
    writePreset ("..Hall.fxb", presetText (param ("mix", "0.3")));
    writePreset ("Live/Big Hall.fxb", presetText (param ("mix", "0.4")));

    // Dot segments that stay inside are accepted; Live/../Hall resolves to Hall.fxb at the top of
    // the folder.
    const std::pair<const char*, float> accepted[] { { "./Hall", 0.2f }, { "Live/../Hall", 0.2f },
                                                     { "..Hall", 0.3f }, { "Live/./Big Hall", 0.4f } };

    for (const auto& [name, mix] : accepted)
    {
        SCOPED_TRACE (name);
        // Resetting mix first keeps a value left by the previous name from passing the check.
        setParameter (*processor, "mix", 1.0f);

        EXPECT_NE (presets().getPresetFile (name), juce::File());
        presets().loadPreset (name);

        EXPECT_FLOAT_EQ (value ("mix"), mix);
        // The recorded name is the text as passed, not a normalised path.
        EXPECT_EQ (presets().getCurrentPresetName(), name);
    }
}

TEST_F (PresetFiles, ADocumentTypeInAPresetCannotPullInAFileFromElsewhere)
{
    // values.dtd in the home folder declares an entity; Evil.fxb points its DOCTYPE at it by a
    // relative SYSTEM path and uses the entity as mix's value.
    writeFile (home.folder().getChildFile ("values.dtd"), "<!ENTITY mixValue \"0.25\">\n");
    writePreset ("Evil.fxb", "<?xml version=\"1.0\"?>\n<!DOCTYPE state SYSTEM \"../../../../values.dtd\">\n"
                             "<state><PARAM id=\"mix\" value=\"&mixValue;\"/></state>\n");

    presets().loadPreset ("Evil");

    // Only checks that mix did not become the entity's 0.25, so the external declaration was not
    // read.
    EXPECT_NE (value ("mix"), 0.25f);
}

TEST_F (PresetFiles, TheRenderToolLoadsANestedPresetBeforeItsSettings)
{
    writePreset ("Live/Big Hall.fxb", presetText (param ("mix", "0.25") + param ("size", "0.5")));
    // A real escape.fxb beside the preset folder, so the ../escape run below fails because the
    // name is refused, not because the file is absent.
    writeFile (folder().getParentDirectory().getChildFile ("escape.fxb"), presetText (param ("mix", "0.5")));
    const auto work = home.folder().getChildFile ("render");
    work.createDirectory();
    const auto input = work.getChildFile ("in.f32");
    std::vector<float> silence (2 * 256, 0.0f);
    input.replaceWithData (silence.data(), silence.size() * sizeof (float));

    // Puts the tool path first and the given options before --state-out and the input and output
    // paths; state.bin is deleted first so a failed run can't leave a stale file for stateOut.
    const auto run = [&] (juce::StringArray options)
    {
        options.insert (0, NEBELGRUND_RENDER_PATH);
        options.addArray ({ "--state-out", work.getChildFile ("state.bin").getFullPathName(),
                            input.getFullPathName(), work.getChildFile ("out.f32").getFullPathName() });
        work.getChildFile ("state.bin").deleteFile();

        const auto result = runToEnd (options);
        return std::make_pair (result.exitCode, result.errors);
    };

    const auto stateOut = [&]
    {
        juce::MemoryBlock blob;
        work.getChildFile ("state.bin").loadFileAsData (blob);
        // The state file carries 8 bytes before the XML text and one after it; offset 8 with size
        // minus 9 leaves exactly the text for parseXML.
        return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9));
    };

    const auto paramValue = [] (const juce::XmlElement& xml, const char* id)
    {
        const auto* element = xml.getChildByAttribute ("id", id);
        // A missing PARAM yields -1, which fails the value checks instead of dereferencing null.
        return element != nullptr ? element->getDoubleAttribute ("value") : -1.0;
    };

    {
        const auto [exitCode, errors] = run ({ "--load-preset", "Live/Big Hall" });
        ASSERT_EQ (exitCode, 0) << errors;
        const auto xml = stateOut();
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("presetName"), "Live/Big Hall");
        EXPECT_FLOAT_EQ ((float) paramValue (*xml, "mix"), 0.25f);
        EXPECT_FLOAT_EQ ((float) paramValue (*xml, "size"), 0.5f);
    }

    {
        // --set precedes --load-preset yet still wins for mix at 0.75, while size comes from the
        // preset: the preset is applied first whatever the option order.
        const auto [exitCode, errors] = run ({ "--set", "mix=0.75", "--load-preset", "Live/Big Hall" });
        ASSERT_EQ (exitCode, 0) << errors;
        const auto xml = stateOut();
        ASSERT_NE (xml, nullptr);
        EXPECT_FLOAT_EQ ((float) paramValue (*xml, "mix"), 0.75f);
        EXPECT_FLOAT_EQ ((float) paramValue (*xml, "size"), 0.5f);
    }

    for (const char* missing : { "Live/Small Hall", "../escape" })
    {
        SCOPED_TRACE (missing);
        const auto [exitCode, errors] = run ({ "--load-preset", missing });
        // A preset that does not exist and one that leaves the folder both end with status 2, the
        // same message and no state file.
        EXPECT_EQ (exitCode, 2);
        EXPECT_TRUE (errors.contains ("no such preset")) << errors;
        EXPECT_FALSE (work.getChildFile ("state.bin").exists());
    }
}

TEST_F (PresetFiles, APresetWithAForeignRootLeavesTheProjectLoadableWithEveryValue)
{
    // Starting values differ from the file's, so the checks below show the foreign-rooted preset
    // was applied while the state's root stays state.
    setParameter (*processor, "mix", 0.3f);
    setParameter (*processor, "size", 0.6f);
    writePreset ("Other.fxb", presetText (param ("mix", "0.9") + param ("size", "0.4"), " presetName=\"Other\"", "Preset"));

    presets().loadPreset ("Other");

    EXPECT_FLOAT_EQ (value ("mix"), 0.9f);
    EXPECT_FLOAT_EQ (value ("size"), 0.4f);
    EXPECT_EQ (state().getType().toString(), "state");
    EXPECT_EQ (presets().getCurrentPresetName(), "Other");

    juce::MemoryBlock blob;
    // Saves the state and restores it into a fresh processor; every parameter must match by index,
    // so the foreign root left the project loadable.
    processor->getStateInformation (blob);
    const auto reopened = makeProcessor();
    reopened->setStateInformation (blob.getData(), (int) blob.getSize());

    for (int i = 0; i < processor->getParameters().size(); ++i)
        EXPECT_EQ (reopened->getParameters()[i]->getValue(), processor->getParameters()[i]->getValue()) << i;
}

TEST_F (PresetFiles, HostilePresetsAreRefusedOrLeaveEveryParameterAsItWas)
{
    writePreset ("Before.fxb", presetText (param ("mix", "0.4") + param ("pre-delay", "30")));

    for (const auto& hostile : hostileStates())
    {
        SCOPED_TRACE (hostile.what);
        processor = makeProcessor();
        presets().loadPreset ("Before");
        const auto valuesBefore = valuesOf (*processor);
        // Writes the hostile bytes exactly as they are; a text write could change line endings.
        ASSERT_TRUE (folder().getChildFile ("Hostile.fxb").replaceWithData (hostile.text.data(), hostile.text.size()));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        presets().loadPreset ("Hostile");
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);

        EXPECT_EQ (valuesOf (*processor), valuesBefore);
        // valuesOnly cases are taken as a preset and become current, yet still leave every value
        // unchanged; the rest are refused and Before stays current. Either way the load must take
        // under a second and later audio must stay finite.
        EXPECT_EQ (presets().getCurrentPresetName(), hostile.valuesOnly ? "Hostile" : "Before");
        EXPECT_EQ (state().getType().toString(), "state");
        EXPECT_TRUE (allFinite (processInBlocks (*processor, noise (4096), 512)));
    }
}

TEST_F (PresetFiles, TheRenderToolRefusesHostileStatesAndPresets)
{
    const auto work = home.folder().getChildFile ("render");
    work.createDirectory();
    const auto input = work.getChildFile ("in.f32");
    // 1024 frames of noise written raw as input, so the output's length can be checked against it.
    const auto noiseIn = noise (1024);
    input.replaceWithData (noiseIn.samples.data(), noiseIn.samples.size() * sizeof (float));
    const auto stateIn = work.getChildFile ("state-in.bin");

    struct Run
    {
        int exitCode = -1;
        juce::String errors;
        double mix = -1.0; // in the state written
        bool finite = false; // every output sample
        // Starts true so a run that never reaches the check counts as having written something.
        bool wroteAnything = true;
    };

    const auto run = [&] (juce::StringArray options)
    {
        options.insert (0, NEBELGRUND_RENDER_PATH);
        // Every run also sets size and requests a state file, and last run's outputs are removed
        // first, so a refused run must leave neither state.bin nor out.f32.
        options.addArray ({ "--set", "size=0.6", "--state-out", work.getChildFile ("state.bin").getFullPathName(),
                            input.getFullPathName(), work.getChildFile ("out.f32").getFullPathName() });
        work.getChildFile ("state.bin").deleteFile();
        work.getChildFile ("out.f32").deleteFile();

        Run result;
        const auto finished = runToEnd (options);
        result.errors = finished.errors;
        result.exitCode = finished.exitCode;

        juce::MemoryBlock state, output;
        work.getChildFile ("state.bin").loadFileAsData (state);
        work.getChildFile ("out.f32").loadFileAsData (output);
        // Parses only when the file is longer than the 9 framing bytes, so a missing or empty
        // state gives null instead of a negative length.
        const auto xml = state.getSize() > 9 ? juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9)) : nullptr;
        const auto* mix = xml != nullptr ? xml->getChildByAttribute ("id", "mix") : nullptr;
        const auto* samples = static_cast<const float*> (output.getData());
        result.mix = mix != nullptr ? mix->getDoubleAttribute ("value") : -1.0;
        // finite needs exactly as many output samples as input samples, all finite.
        result.finite = output.getSize() == noiseIn.samples.size() * sizeof (float)
                        && std::all_of (samples, samples + noiseIn.samples.size(), [] (float s) { return std::isfinite (s); });
        // Beside the input and the state read, hidden temporary files count too.
        result.wroteAnything = work.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") != 2;
        return result;
    };

    // Refused: one line naming what was refused, status 2 and no output at all. A state
    // that names only unreadable values is taken, and keeps every value as it was.
    const auto expectRun = [] (const Run& result, bool refused, const juce::String& named)
    {
        if (refused)
        {
            EXPECT_EQ (result.exitCode, 2);
            // After trimming the end no CR or LF may remain, so the message is a single line.
            EXPECT_FALSE (result.errors.trimEnd().containsAnyOf ("\r\n")) << result.errors;
            EXPECT_TRUE (result.errors.contains (named) && result.errors.contains ("was refused")) << result.errors;
            EXPECT_FALSE (result.wroteAnything);
        }
        else
        {
            EXPECT_EQ (result.exitCode, 0) << result.errors;
            EXPECT_FLOAT_EQ ((float) result.mix, 1.0f);
            EXPECT_TRUE (result.finite);
        }
    };

    for (const auto& hostile : hostileStates())
    {
        SCOPED_TRACE (hostile.what);
        // Each hostile text is tried twice: wrapped by hostStateBlob as a host state for
        // --state-in, and byte for byte as Hostile.fxb for --load-preset.
        const auto blob = hostStateBlob (hostile.text);
        ASSERT_TRUE (stateIn.replaceWithData (blob.data(), blob.size()));
        ASSERT_TRUE (folder().getChildFile ("Hostile.fxb").replaceWithData (hostile.text.data(), hostile.text.size()));

        expectRun (run ({ "--state-in", stateIn.getFullPathName() }), ! hostile.valuesOnly, stateIn.getFullPathName());
        // A refused preset's message names it in quotes; a refused state's names the file's full
        // path.
        expectRun (run ({ "--load-preset", "Hostile" }), ! hostile.valuesOnly, "\"Hostile\"");
    }

    // A preset file handed over as a state is text, not a host state.
    ASSERT_TRUE (stateIn.replaceWithText (presetText (param ("mix", "0.4"))));
    expectRun (run ({ "--state-in", stateIn.getFullPathName() }), true, stateIn.getFullPathName());
}
