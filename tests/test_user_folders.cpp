// The per-user configuration tree and "GuiSettings.txt", on real files in a temporary home.

#include "ProcessorProbe.h"
#include "UserFolders.h"
#include "zel_global_data.h"
#include "zel_load_save.h"
#include "zel_settings.h"

#include <gtest/gtest.h>

namespace
{
// Expected values of the four GUI fields a load can set; monoMode stays out because every test
// here expects it to remain false.
struct GuiValues
{
    float guiSize;
    float knobResolution;
    int fps;
    bool zeroPreset;
};

// The values a fresh GlobalData in the fixture holds, as the tests without a usable source expect
// after a load.
constexpr GuiValues initialValues { 0.1f, 0.001f, 30, true };

class GuiSettingsFile : public testing::Test
{
protected:
    // The per-user root below the temporary home; the source file is read from it, and the
    // rewritten copy goes to its instance folder "0".
    juce::File root() const { return home.configFolder().getChildFile ("Nebelgrund"); }
    juce::File sourceFile() const { return root().getChildFile ("GuiSettings.txt"); }
    juce::File writtenFile() const { return root().getChildFile ("0").getChildFile ("GuiSettings.txt"); }

    // Creates the root first, so a test need not know whether an earlier step made it.
    void writeSource (const juce::String& text) const
    {
        root().createDirectory();
        sourceFile().replaceWithText (text);
    }

    // A new SafeAndLoad is bound each time to the fixture's data and settings, so only those two
    // objects and the files carry state between loads.
    void load()
    {
        SafeAndLoad (&globalData, &settings).LoadGraubergGuiSettings();
    }

    // monoMode is checked as false in every case, including the one whose "MonoMode = 1" comes
    // after the last semicolon.
    void expectValues (const GuiValues& expected) const
    {
        EXPECT_EQ (globalData.guiSize, expected.guiSize);
        EXPECT_EQ (globalData.knobResolution, expected.knobResolution);
        EXPECT_EQ (globalData.fps, expected.fps);
        EXPECT_EQ (globalData.zeroPreset, expected.zeroPreset);
        EXPECT_FALSE (globalData.monoMode);
    }

    // Members are built in declaration order: the temporary home exists before Settings, and
    // globalData is handed the address of the settings declared just above it.
    TestHome home;
    Settings settings;
    GlobalData globalData { &settings };
};
} // namespace

// The parameter picks the folder layout, false for the default folders and true for folders moved
// by a user-dirs file, as the instantiation names them.
class UserFolderTree : public testing::TestWithParam<bool>
{
};

TEST_P (UserFolderTree, EveryStartCreatesRootInstanceAndImagesFoldersAndWritesNoSettingsFile)
{
    const TestHome home;
    // setUpUserFolders reports where the configuration folder lies for this layout, so the root is
    // looked up there.
    const auto folders = setUpUserFolders (home, GetParam());
    const auto root = folders.configuration.getChildFile ("Nebelgrund");

    // Building the processor creates the tree; with no source present, no GuiSettings.txt may
    // appear in the instance folder.
    const auto processor = makeProcessor();

    EXPECT_TRUE (root.getChildFile ("0").getChildFile ("Images").isDirectory());
    EXPECT_FALSE (root.getChildFile ("0").getChildFile ("GuiSettings.txt").exists());

    // Deleted folders come back with the next instance.
    root.getChildFile ("0").deleteRecursively();
    // A second processor, made while the first still lives, brings the deleted instance folder
    // back.
    const auto second = makeProcessor();
    EXPECT_TRUE (root.getChildFile ("0").getChildFile ("Images").isDirectory());
}

TEST_P (UserFolderTree, TheSettingsFileIsReadFromTheRootOfTheConfigurationFolder)
{
    const TestHome home;
    const auto folders = setUpUserFolders (home, GetParam());
    const auto root = folders.configuration.getChildFile ("Nebelgrund");
    root.createDirectory();
    // With a source in the root, its size reaches globalData and a rewritten copy appears in the
    // instance folder.
    root.getChildFile ("GuiSettings.txt").replaceWithText ("Size = 0.75;\r\nKnob Resolution = 2;\r\n");

    const auto processor = makeProcessor();

    EXPECT_EQ (processor->globalData->guiSize, 0.75f);
    EXPECT_TRUE (root.getChildFile ("0").getChildFile ("GuiSettings.txt").existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (Homes, UserFolderTree, testing::Values (false, true),
                          [] (const testing::TestParamInfo<bool>& row) { return row.param ? "MovedByUserDirsFile" : "DefaultFolders"; });

// Parts count by position, not by key: the third part "X = 9" is skipped, and the fourth and fifth
// give fps and zeroPreset.
TEST_F (GuiSettingsFile, FiveValuesAreTakenByPositionAndRewrittenIntoTheInstanceFolder)
{
    writeSource ("Size = 0.5;\r\nKnob Resolution = 3;\r\nX = 9;\r\nFPS = 60;\r\nZeroPreset = 0;\r\n");

    load();

    expectValues ({ 0.5f, 3.0f, 60, false });
    // The last rewrite happens before the fps value is taken, so it still says 30.
    EXPECT_EQ (writtenFile().loadFileAsString(),
               "Size = 0.5;\r\nKnob Resolution = 3;\r\nFPS = 30;\r\nZeroPreset = 0;\r\nMonoMode = 0;\r\n");
}

TEST_F (GuiSettingsFile, WithoutASourceFileNothingIsReadOrWritten)
{
    // An instance copy with different values exists beforehand; the load must neither read it nor
    // overwrite it.
    root().getChildFile ("0").createDirectory();
    writtenFile().replaceWithText ("Size = 0.7;\r\nKnob Resolution = 5;\r\nFPS = 10;\r\nZeroPreset = 0;\r\nMonoMode = 1;\r\n");

    load();

    // The instance folder's copy is never read back.
    expectValues (initialValues);
    EXPECT_EQ (writtenFile().loadFileAsString(), "Size = 0.7;\r\nKnob Resolution = 5;\r\nFPS = 10;\r\nZeroPreset = 0;\r\nMonoMode = 1;\r\n");
}

TEST_F (GuiSettingsFile, AnEmptySourceOrAFolderInItsPlaceChangesNothing)
{
    for (const bool asFolder : { false, true })
    {
        SCOPED_TRACE (asFolder ? "folder" : "empty file");
        // Removes whatever the previous pass left, whether file or folder.
        sourceFile().deleteRecursively();

        if (asFolder)
            sourceFile().createDirectory();
        else
            writeSource ({});

        load();

        expectValues (initialValues);
        EXPECT_FALSE (writtenFile().exists());
    }
}

TEST_F (GuiSettingsFile, ValuesOfWellFormedAndMalformedFiles)
{
    struct Case
    {
        const char* name;
        const char* text;
        GuiValues expected;
    };

    // First part is size, second knob resolution with any fraction dropped, fourth fps, fifth
    // zeroPreset. A part without "=" or with an unusable value keeps its field while later
    // positions still count, and text after the last semicolon is ignored. In these cases 1 and 00
    // leave zeroPreset true and only 0 clears it. Resolution 99999999999 is clamped to 2147483647,
    // which as a float rounds to 2147483648.
    const Case cases[] {
        { "fifth value 1", "Size = 0.5;\nKnob Resolution = 3;\nX = 9;\nFPS = 60;\nZeroPreset = 1;\n", { 0.5f, 3.0f, 60, true } },
        { "fifth value 00", "Size = 0.5;\nKnob Resolution = 3;\nX = 9;\nFPS = 60;\nZeroPreset = 00;\n", { 0.5f, 3.0f, 60, true } },
        { "no fifth value", "Size = 0.5;\nKnob Resolution = 3;\nX = 9;\nFPS = 60;\n", { 0.5f, 3.0f, 60, true } },
        { "three values", "Size = 0.5;\nKnob Resolution = 3;\nX = 9;\n", { 0.5f, 3.0f, 30, true } },
        { "fractional resolution", "Size = 0.5;\nKnob Resolution = 2.9;\n", { 0.5f, 2.0f, 30, true } },
        { "any keys", "a = 0.25;b = 4;c = 1;d = 50;e = 0;", { 0.25f, 4.0f, 50, false } },
        { "size not a number", "Size = big;\nKnob Resolution = 3;\nX = 9;\nFPS = 60;\nZeroPreset = 0;\n", { 0.1f, 3.0f, 60, false } },
        { "size beyond a float", "Size = 1e99;\nKnob Resolution = 3;\nX = 9;\nFPS = 60;\nZeroPreset = 0;\n", { 0.1f, 3.0f, 60, false } },
        { "size empty", "Size = ;\nKnob Resolution = 3;\nX = 9;\nFPS = 60;\nZeroPreset = 0;\n", { 0.1f, 3.0f, 60, false } },
        { "size not finite", "Size = nan;\nKnob Resolution = 3;\n", { 0.1f, 3.0f, 30, true } },
        { "part without =", "Size 0.5;\nKnob Resolution = 3;\nX = 9;\nFPS = 60;\nZeroPreset = 0;\n", { 0.1f, 3.0f, 60, false } },
        { "no = anywhere", "0.5;3;9;60;0;", initialValues },
        { "= beyond the last ;", "Size = 0.5;\nKnob Resolution = 3;\nX = 9;\nFPS = 60;\nZeroPreset 0;\nMonoMode = 1", { 0.5f, 3.0f, 60, true } },
        { "; right after =", "Size =;\nKnob Resolution =;\nX = 9;\nFPS =;\nZeroPreset =;\n", initialValues },
        { "resolution beyond int", "Size = 0.5;\nKnob Resolution = 99999999999;\n", { 0.5f, 2147483648.0f, 30, true } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // The fixture's globalData lives across cases, so each case starts again from the initial
        // values.
        globalData.guiSize = initialValues.guiSize;
        globalData.knobResolution = initialValues.knobResolution;
        globalData.fps = initialValues.fps;
        globalData.zeroPreset = initialValues.zeroPreset;
        // Deleting the copy first lets the check after the load show that this case wrote it, even
        // where every value stays at its initial value.
        writtenFile().deleteFile();
        writeSource (testCase.text);

        EXPECT_NO_THROW (load());

        expectValues (testCase.expected);
        EXPECT_TRUE (writtenFile().existsAsFile());
    }
}

TEST_F (GuiSettingsFile, AResolutionBeyondTheIntRangeIsWrittenAsTheLimit)
{
    writeSource ("Size = 0.5;\nKnob Resolution = 99999999999;\n");

    load();

    // The file keeps the exact int limit, although the float field holds it rounded up.
    EXPECT_TRUE (writtenFile().loadFileAsString().contains ("\r\nKnob Resolution = 2147483647;\r\n"));
}

TEST_F (GuiSettingsFile, AMalformedFileDoesNotStopTheProcessor)
{
    // Every part is broken: an empty size, an empty part, a bare "=", a resolution that is not a
    // number, and a trailing "=" after the last semicolon.
    writeSource ("Size = ;;=;Knob Resolution = x;=");

    std::unique_ptr<PluginProcessor> processor;
    EXPECT_NO_THROW (processor = makeProcessor());
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->globalData->guiSize, initialValues.guiSize);
}

TEST_F (GuiSettingsFile, AConfigurationTreeThatCannotBeCreatedStopsTheLoadQuietly)
{
    home.configFolder().createDirectory();
    // A plain file stands where the root folder belongs, so the tree cannot be created.
    root().replaceWithText ("a file where the root folder should be");

    load();

    expectValues (initialValues);
    EXPECT_TRUE (root().existsAsFile());
    // The processor still builds when the tree cannot be created.
    EXPECT_NE (makeProcessor(), nullptr);
}
