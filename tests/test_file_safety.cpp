// The files the program keeps on disk, on real files in a temporary home: each is
// replaced whole or not at all when a write fails, and a FIFO, a link to /dev/zero or
// an oversized file in place of one it reads is refused at once.

#include "InstallationCode.h"
#include "MessagePump.h"
#include "ProcessorProbe.h"
#include "TestHome.h"
#include "XDisplay.h"
#include "zel_call_home.h"
#include "zel_global_data.h"
#include "zel_load_save.h"
#include "zel_preset_bar.h"
#include "zel_settings.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

namespace
{
// --- failing writes --------------------------------------------------------------

// Makes every write past the first few bytes of a file fail with EFBIG, as a full disk
// makes it fail with ENOSPC, without privileges: a file-size limit on this process,
// with the signal that the limit raises ignored.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        applied = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool applied = false;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

constexpr rlim_t tinyFileLimit = 4;
const juce::String oldContent = "old content, longer than the limit";

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());

    names.sort (false);
    return names;
}

// One writer of the program and the file it replaces; the preset writer alone tells the
// user when it fails, the others fail quietly.
struct Writer
{
    const char* name;
    std::function<juce::File (const TestHome&)> target;
    std::function<void (PluginProcessor&)> write;
    bool saysSo = false;
};

juce::File configFile (const TestHome& home, const char* path)
{
    return home.configFolder().getChildFile (path);
}

juce::File presetFile (const TestHome& home, const char* name)
{
    return home.documentsFolder().getChildFile ("Orbenwald/Nebelgrund/Presets").getChildFile (name);
}

std::vector<Writer> writers()
{
    return {
        { "GUI settings",
          [] (const TestHome& home) { return configFile (home, "Nebelgrund/0/GuiSettings.txt"); },
          [] (PluginProcessor& processor) {
              std::stringstream text;
              text << "Size = 0.5;\nKnob Resolution = 3;\n";
              SafeAndLoad (processor.globalData.get(), processor.settings.get()).SafeFiles (0, "GuiSettings", text, 0);
          } },
        { "day stamp",
          [] (const TestHome& home) { return configFile (home, "Orbenwald/Nebelgrund/UpdateSettings.ini"); },
          [] (PluginProcessor& processor) {
              std::stringstream stamp;
              stamp << "45:::126";
              CallHome (processor.globalData.get(), processor.settings.get()).SafeFile (stamp);
          } },
        { "installation code",
          [] (const TestHome& home) { return configFile (home, "Nebelgrund/InstallationCode.txt"); },
          [] (PluginProcessor&) { loadOrCreateInstallationCode(); } },
        { "preset",
          [] (const TestHome& home) { return presetFile (home, "Hall.fxb"); },
          [] (PluginProcessor& processor) {
              Gui::PresetPanel panel (*processor.presetManager);
              panel.saveChosenFile (processor.presetManager->presetFolder.getChildFile ("Hall.fxb"));
          },
          true },
    };
}

// --- hostile files in place of read ones -------------------------------------------

enum class InPlace
{
    smallFile,
    fifo,
    linkToDevZero,
    oversizedFile
};

const char* describe (InPlace kind)
{
    switch (kind)
    {
        case InPlace::smallFile: return "small regular file";
        case InPlace::fifo: return "FIFO";
        case InPlace::linkToDevZero: return "link to /dev/zero";
        case InPlace::oversizedFile: return "oversized regular file";
    }

    return "";
}

constexpr InPlace everyKind[] { InPlace::smallFile, InPlace::fifo, InPlace::linkToDevZero, InPlace::oversizedFile };

// Puts a file of the given kind at path. Both regular files start with content the
// reader would take; the oversized one is padded with blanks beyond the reader's bound.
void place (const juce::File& file, InPlace kind, const juce::String& content, size_t bound)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    file.deleteFile();
    const auto path = file.getFullPathName().toStdString();

    switch (kind)
    {
        case InPlace::smallFile:
            ASSERT_TRUE (file.replaceWithText (content));
            break;
        case InPlace::fifo:
            ASSERT_EQ (::mkfifo (path.c_str(), 0644), 0);
            break;
        case InPlace::linkToDevZero:
            ASSERT_EQ (::symlink ("/dev/zero", path.c_str()), 0);
            break;
        case InPlace::oversizedFile:
            ASSERT_TRUE (file.replaceWithText (content + juce::String::repeatedString (" ", (int) bound)));
            break;
    }
}

// Keeps a reader that reads without end from taking the machine's memory: the child
// may grow this much beyond what it inherits.
void limitChildMemory()
{
    std::ifstream statm ("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    const auto inherited = (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE);
    const rlimit limit { inherited + (rlim_t) (512u << 20), inherited + (rlim_t) (512u << 20) };
    ::setrlimit (RLIMIT_AS, &limit);
}

// What a reader did, as its child process reports it by its exit code.
constexpr int tookTheFile = 0, leftEverythingAsItWas = 1, didSomethingElse = 2, threwAnException = 3;
constexpr int crashed = -1, timedOut = -2;

// Runs the reader in a child process, so one that blocks for ever or reads without end
// is ended after the time-out instead of holding the test. Gives the exit code.
int runInChild (const std::function<int()>& reader)
{
    constexpr int timeOutMs = 3000, pollMs = 10;
    const auto child = ::fork();

    if (child == 0)
    {
        limitChildMemory();

        // Nothing may unwind into the test runner, which would go on running tests in the child.
        try
        {
            ::_exit (reader());
        }
        catch (...)
        {
            ::_exit (threwAnException);
        }
    }

    if (child < 0)
        return crashed;

    for (int waited = 0; waited < timeOutMs; waited += pollMs)
    {
        int status = 0;

        if (::waitpid (child, &status, WNOHANG) == child)
            return WIFEXITED (status) ? WEXITSTATUS (status) : crashed;

        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }

    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
    return timedOut;
}

bool isRegularFile (const juce::File& file)
{
    struct stat status {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
}

juce::String todaysStamp()
{
    const auto now = std::time (nullptr);
    std::tm local {};
    localtime_r (&now, &local);
    return juce::String (local.tm_yday) + ":::" + juce::String (local.tm_year);
}

class FileSafety : public testing::Test
{
protected:
    void SetUp() override
    {
        // The update check must never leave this machine.
        ::setenv ("NEBELGRUND_UPDATE_BASE_URL", "http://127.0.0.1:9", 1);
    }

    TestHome home;
    Settings settings;
};
} // namespace

// --- writes: whole or not at all ------------------------------------------------------

// The text of the one modal box that is open, closed afterwards; empty when none is.
juce::String takeModalBox()
{
    auto& modal = *juce::ModalComponentManager::getInstance();

    if (modal.getNumModalComponents() != 1)
        return {};

    auto* box = modal.getModalComponent (0);
    const auto text = box->getDescription();
    box->exitModalState (0);
    pumpMessages (50);
    return text;
}

TEST_F (FileSafety, AFailedWriteLeavesEveryFileWithItsOldContentAndNoTemporaryFile)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    const auto processor = makeProcessor();

    for (const auto& writer : writers())
    {
        SCOPED_TRACE (writer.name);
        const auto target = writer.target (home);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithText (oldContent));
        const auto namesBefore = namesIn (target.getParentDirectory());
        const auto presetBefore = processor->presetManager->getCurrentPresetName();

        {
            const FileSizeLimit limit (tinyFileLimit);
            ASSERT_TRUE (limit.applied);
            writer.write (*processor);
        }

        EXPECT_EQ (target.loadFileAsString(), oldContent);
        EXPECT_EQ (namesIn (target.getParentDirectory()), namesBefore);
        EXPECT_EQ (processor->presetManager->getCurrentPresetName(), presetBefore);

        const auto box = takeModalBox();
        EXPECT_EQ (box.contains ("could not be saved") && box.contains ("File too large"), writer.saysSo) << box;

        // Without the limit the same writer does replace the file.
        writer.write (*processor);
        EXPECT_TRUE (isRegularFile (target));
        EXPECT_NE (target.loadFileAsString(), oldContent);
        EXPECT_EQ (namesIn (target.getParentDirectory()), namesBefore);
    }
}

TEST_F (FileSafety, WrittenFilesKeepTheirTextAndLineEnds)
{
    const auto processor = makeProcessor();
    const auto root = configFile (home, "Nebelgrund");
    std::stringstream text;
    text << "Size = 0.5;\nFPS = 60;\r\n";
    SafeAndLoad (processor->globalData.get(), processor->settings.get()).SafeFiles (0, "Notes", text, 0);

    juce::MemoryBlock written;
    ASSERT_TRUE (root.getChildFile ("0/Notes.txt").loadFileAsData (written));
    EXPECT_EQ (written.toString(), "Size = 0.5;\r\nFPS = 60;\r\n");
}

// --- reads: regular files of bounded size only ------------------------------------------

namespace
{
int expectedOutcome (InPlace kind)
{
    return kind == InPlace::smallFile ? tookTheFile : leftEverythingAsItWas;
}
} // namespace

TEST_F (FileSafety, GuiSettingsAreReadOnlyFromASmallRegularFile)
{
    const auto source = configFile (home, "Nebelgrund/GuiSettings.txt");
    const auto rewritten = configFile (home, "Nebelgrund/0/GuiSettings.txt");

    for (const auto kind : everyKind)
    {
        SCOPED_TRACE (describe (kind));
        ASSERT_NO_FATAL_FAILURE (place (source, kind, "Size = 0.5;\r\n", 4096));
        rewritten.deleteFile();
        GlobalData globalData (&settings);
        const auto initialSize = globalData.guiSize;

        const auto outcome = runInChild ([&] {
            SafeAndLoad (&globalData, &settings).LoadGraubergGuiSettings();
            return globalData.guiSize == 0.5f           ? tookTheFile
                   : globalData.guiSize == initialSize ? leftEverythingAsItWas
                                                       : didSomethingElse;
        });

        EXPECT_EQ (outcome, expectedOutcome (kind));
        EXPECT_EQ (rewritten.exists(), kind == InPlace::smallFile);
    }
}

TEST_F (FileSafety, TheDayStampIsReadOnlyFromASmallRegularFileAndOtherwiseReplaced)
{
    const auto stampFile = configFile (home, "Orbenwald/Nebelgrund/UpdateSettings.ini");
    GlobalData globalData (&settings);

    for (const auto kind : everyKind)
    {
        SCOPED_TRACE (describe (kind));
        // A stamp from a far year: when read, today's check is not due and the stamp stays.
        const juce::String farStamp = "365:::999";
        ASSERT_NO_FATAL_FAILURE (place (stampFile, kind, farStamp, 256));

        const auto outcome = runInChild ([&] {
            CallHome check (&globalData, &settings);
            check.announceUpdate = nullptr;
            check.calling();
            return 0;
        });

        ASSERT_EQ (outcome, 0) << "the update check did not return";
        ASSERT_TRUE (isRegularFile (stampFile));
        EXPECT_EQ (stampFile.loadFileAsString(), kind == InPlace::smallFile ? farStamp : todaysStamp());
    }
}

TEST_F (FileSafety, TheInstallationCodeIsReadOnlyFromASmallRegularFileAndOtherwiseReplaced)
{
    const auto codeFile = configFile (home, "Nebelgrund/InstallationCode.txt");
    const juce::String storedCode = "0123456789abcdef0123456789abcdef";

    for (const auto kind : everyKind)
    {
        SCOPED_TRACE (describe (kind));
        ASSERT_NO_FATAL_FAILURE (place (codeFile, kind, storedCode, 256));

        // A new code replaces what the reader refused; nothing else was there to keep.
        const auto outcome = runInChild ([&] {
            const auto code = loadOrCreateInstallationCode();
            return code == storedCode ? tookTheFile : code.length() == 32 ? leftEverythingAsItWas : didSomethingElse;
        });

        EXPECT_EQ (outcome, expectedOutcome (kind));
        ASSERT_TRUE (isRegularFile (codeFile));
        const auto code = codeFile.loadFileAsString();
        EXPECT_EQ (code.length(), 32);
        EXPECT_TRUE (code.containsOnly ("0123456789abcdef"));
    }
}

TEST_F (FileSafety, APresetIsLoadedOnlyFromASmallRegularFile)
{
    const auto processor = makeProcessor();
    auto& presets = *processor->presetManager;
    const auto file = presets.getPresetFile ("Hostile");

    auto changed = processor->parameterState.copyState();
    changed.getChildWithProperty ("id", "mix").setProperty ("value", 0.25f, nullptr);
    const auto content = changed.createXml()->toString();

    for (const auto kind : everyKind)
    {
        SCOPED_TRACE (describe (kind));
        ASSERT_NO_FATAL_FAILURE (place (file, kind, content, 1 << 20));
        const auto mixBefore = getParameter (*processor, "mix");
        const auto presetBefore = presets.getCurrentPresetName();

        const auto outcome = runInChild ([&] {
            presets.loadPreset ("Hostile");
            const auto mix = getParameter (*processor, "mix");
            const auto preset = presets.getCurrentPresetName();

            if (mix == 0.25f && preset == "Hostile")
                return tookTheFile;

            return mix == mixBefore && preset == presetBefore ? leftEverythingAsItWas : didSomethingElse;
        });

        EXPECT_EQ (outcome, expectedOutcome (kind));
    }
}

TEST_F (FileSafety, ARequestedPresetLoadReadsOnlyASmallRegularFile)
{
    const auto processor = makeProcessor();
    const auto file = home.documentsFolder().getChildFile ("Requested.fxb");

    auto changed = processor->parameterState.copyState();
    changed.getChildWithProperty ("id", "mix").setProperty ("value", 0.25f, nullptr);
    const auto content = changed.createXml()->toString();

    for (const auto kind : everyKind)
    {
        SCOPED_TRACE (describe (kind));
        ASSERT_NO_FATAL_FAILURE (place (file, kind, content, Service::PresetManager::maxPresetBytes));
        const auto mixBefore = getParameter (*processor, "mix");

        const auto outcome = runInChild ([&] {
            processor->globalData->presetLoadRequested = true;
            processor->globalData->presetLoadPath = file.getFullPathName().toStdString();
            processor->timerCallback();
            const auto mix = getParameter (*processor, "mix");

            if (mix == 0.25f)
                return tookTheFile;

            return mix == mixBefore ? leftEverythingAsItWas : didSomethingElse;
        });

        EXPECT_EQ (outcome, expectedOutcome (kind));
    }
}
