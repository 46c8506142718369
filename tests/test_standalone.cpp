// The standalone program on the test display, on a machine that may have no sound card,
// with hostile or unreadable settings files in place of its three: its own settings file
// and the window scale files of the user and of all users.

#include "TestHome.h"
#include "XDisplay.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace
{
struct WindowBounds
{
    int width = 0, height = 0;
    int x = 0, y = 0;
};

juce::String outputOf (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command) ? process.readAllProcessOutput() : juce::String();
}

// The program's main window once the X server shows it (before, it may exist unmapped).
std::optional<WindowBounds> shownWindow()
{
    for (const auto& line : juce::StringArray::fromLines (outputOf ({ "xwininfo", "-root", "-tree" })))
    {
        if (! line.contains ("\"Nebelgrund\""))
            continue;

        const auto info = outputOf ({ "xwininfo", "-id", line.trim().upToFirstOccurrenceOf (" ", false, false) });
        const auto number = [&info] (const char* label)
        { return info.fromFirstOccurrenceOf (label, false, false).getIntValue(); };

        if (info.contains ("IsViewable"))
            return WindowBounds { number ("Width:"), number ("Height:"), number ("Absolute upper-left X:"),
                                number ("Absolute upper-left Y:") };
    }

    return {};
}

struct User
{
    uid_t uid;
    gid_t gid;
};

// The built program in a child process, as this user or as another one; killed at the end.
class Program
{
public:
    explicit Program (std::optional<User> user = {})
    {
        pid = ::fork();

        if (pid == 0)
        {
            // Only async-signal-safe calls between fork and exec.
            if (user && (::setgroups (0, nullptr) != 0 || ::setgid (user->gid) != 0 || ::setuid (user->uid) != 0))
                ::_exit (126);

            ::execl (NEBELGRUND_STANDALONE_PATH, NEBELGRUND_STANDALONE_PATH, static_cast<char*> (nullptr));
            ::_exit (127);
        }
    }

    ~Program()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning() { return pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0; }

    // Asks the program to quit as Ctrl+C does; true when it ended normally within 10 s.
    bool interruptAndWait()
    {
        if (pid <= 0 || ::kill (pid, SIGINT) != 0)
            return false;

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED (status) && WEXITSTATUS (status) == 0;
            }

            juce::Thread::sleep (100);
        }

        return false;
    }

    // Nothing when the window does not show within 30 s or the program ends first.
    std::optional<WindowBounds> waitForWindow()
    {
        for (int attempt = 0; attempt < 300 && isRunning(); ++attempt)
        {
            if (auto size = shownWindow())
                return size;

            juce::Thread::sleep (100);
        }

        return {};
    }

private:
    pid_t pid = -1;
};

juce::File commonScaleFile() { return juce::File ("/var/.Nebelgrund/Nebelgrund.settings"); }
juce::File userScaleFile (const TestHome& home) { return home.folder().getChildFile (".Nebelgrund/Nebelgrund.settings"); }
juce::File programSettingsFile (const TestHome& home) { return home.configFolder().getChildFile ("Nebelgrund.settings"); }

juce::String settingsText (const juce::String& scale)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"scaleFactor\" val=\""
           + scale + "\"/>\r\n</PROPERTIES>\r\n";
}

enum class Hostile
{
    selfReferencingEntity,
    instructionThenText,
    fifo,
    oversized
};

void putInPlace (const juce::File& file, Hostile kind)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    switch (kind)
    {
        case Hostile::selfReferencingEntity:
            ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;\">]>\n"
                                               "<PROPERTIES><VALUE name=\"scaleFactor\" val=\"&a;\"/></PROPERTIES>\n"));
            break;
        case Hostile::instructionThenText:
            ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><?p?>x</PROPERTIES>"));
            break;
        case Hostile::fifo:
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);
            break;
        case Hostile::oversized:
            ASSERT_TRUE (file.replaceWithText (settingsText ("1.5") + juce::String::repeatedString (" ", 5 << 20)));
            break;
    }
}

bool isFifo (const juce::File& file)
{
    struct stat status {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISFIFO (status.st_mode);
}

class Standalone : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
        removeSettings();
    }

    void TearDown() override { removeSettings(); }

    void removeSettings() const
    {
        commonScaleFile().getParentDirectory().deleteRecursively();
        userScaleFile (home).getParentDirectory().deleteRecursively();
        programSettingsFile (home).deleteFile();
    }

    // The window at scale 1: the editor's 800 × 210 in the framework's frame.
    static std::optional<WindowBounds> windowAtScaleOne()
    {
        Program program;
        return program.waitForWindow();
    }

    const TestHome home;
};
} // namespace

TEST_F (Standalone, OpensItsWindowAndKeepsRunning)
{
    Program program;
    const auto window = program.waitForWindow();

    ASSERT_TRUE (window.has_value()) << outputOf ({ "xwininfo", "-root", "-tree" });
    EXPECT_GE (window->width, 800);
    EXPECT_GE (window->height, 210);
    EXPECT_TRUE (program.isRunning());
}

TEST_F (Standalone, HostileSettingsFilesCountAsMissing)
{
    const auto plain = windowAtScaleOne();
    ASSERT_TRUE (plain.has_value());

    const std::pair<const char*, juce::File> files[] {
        { "program settings", programSettingsFile (home) },
        { "user's scale", userScaleFile (home) },
        { "common scale", commonScaleFile() },
    };
    const std::pair<const char*, Hostile> kinds[] {
        { "self-referencing entity", Hostile::selfReferencingEntity },
        { "instruction then text", Hostile::instructionThenText },
        { "FIFO", Hostile::fifo },
        { "oversized", Hostile::oversized },
    };

    for (const auto& [fileName, file] : files)
    {
        for (const auto& [kindName, kind] : kinds)
        {
            SCOPED_TRACE (juce::String (fileName) + ", " + kindName);
            removeSettings();
            putInPlace (file, kind);

            Program program;
            const auto window = program.waitForWindow();
            ASSERT_TRUE (window.has_value()) << "the window did not show";
            EXPECT_EQ (window->width, plain->width);
            EXPECT_EQ (window->height, plain->height);

            // The common file is saved, still empty, as the window opens (as root it is the
            // one in use): a refused regular file is replaced whole, a FIFO left alone.
            if (file == commonScaleFile())
            {
                const juce::String emptySettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES/>\r\n");
                EXPECT_EQ (isFifo (file) ? "FIFO" : file.loadFileAsString(), kind == Hostile::fifo ? "FIFO" : emptySettings);
            }
        }
    }
}

// Values of the program's settings file that the framework's readers would crash on (a
// stored state of a negative or huge size) or stall on for minutes (channel masks of
// millions of digits) are dropped: the window shows where the file places it, and when
// the program quits the file holds every other value it held.
TEST_F (Standalone, ASettingsValueThatBreaksItsRuleIsDroppedAndTheRestOfTheFileUsed)
{
    struct Case
    {
        const char* filterState;
        juce::String mask;
    };

    const auto longMask = juce::String::repeatedString ("1", 2080000);
    const Case cases[] {
        { "-5.AAAA", "11" },
        { "4294967295.AAAA", "11" },
        { "0.", longMask },
    };

    const auto file = programSettingsFile (home);
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const juce::String setupStart ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Card e12345\" "
                                   "audioInputDeviceName=\"\" audioDeviceRate=\"48000.0\"");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.filterState) + ", masks of " + juce::String (c.mask.length()) + " digits");
        removeSettings();
        {
            juce::PropertiesFile settings (file, options);
            settings.setValue ("audioSetup", setupStart + " audioDeviceInChans=\"" + c.mask + "\" audioDeviceOutChans=\""
                                                 + c.mask + "\"/>");
            settings.setValue ("filterState", c.filterState);
            settings.setValue ("lastStateFile", "/home/user/1e99999999999.state");
            settings.setValue ("shouldMuteInput", "0");
            settings.setValue ("windowX", "300");
            settings.setValue ("windowY", "200");
            ASSERT_TRUE (settings.save());
        }

        Program program;
        const auto window = program.waitForWindow();

        if (! window.has_value())
        {
            ADD_FAILURE() << "the window did not show";
            continue;
        }

        EXPECT_EQ (window->x, 300);
        EXPECT_EQ (window->y, 200);
        ASSERT_TRUE (program.interruptAndWait());

        const auto kept = c.mask == longMask ? setupStart + "/>"
                                             : setupStart + " audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>";
        juce::StringPairArray expected;
        expected.set ("audioSetup", kept);

        if (juce::String (c.filterState) == "0.")
            expected.set ("filterState", "0.");

        expected.set ("lastStateFile", "/home/user/1e99999999999.state");
        expected.set ("shouldMuteInput", "0");
        expected.set ("windowX", "300");
        expected.set ("windowY", "200");

        const auto saved = juce::PropertiesFile (file, options).getAllProperties();
        EXPECT_EQ (saved.size(), expected.size()) << saved.getAllKeys().joinIntoString (", ");

        for (const auto& key : expected.getAllKeys())
            EXPECT_EQ (saved[key], expected[key]) << key;
    }
}

// Run as another user (nobody), with files of root that only root may read.
TEST_F (Standalone, FilesOfAnotherUserThatCannotBeReadCountAsMissing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";

    const auto* nobody = ::getpwnam ("nobody");
    ASSERT_NE (nobody, nullptr);
    const User other { nobody->pw_uid, nobody->pw_gid };

    const auto plain = windowAtScaleOne();
    ASSERT_TRUE (plain.has_value());

    const auto handTo = [] (const juce::File& file, uid_t uid, gid_t gid)
    { ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), uid, gid), 0); };

    const auto makeRootsOnly = [] (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    };

    // Common file unreadable: the user's own file and its stored scale are used, and the
    // new scale is stored there.
    {
        removeSettings();
        makeRootsOnly (commonScaleFile(), settingsText ("2"));
        makeRootsOnly (programSettingsFile (home), settingsText ("2"));
        ASSERT_TRUE (userScaleFile (home).getParentDirectory().createDirectory());
        ASSERT_TRUE (userScaleFile (home).replaceWithText (settingsText ("1.3")));

        for (const auto& file : { home.folder(), home.configFolder(), userScaleFile (home).getParentDirectory(),
                                  userScaleFile (home) })
            handTo (file, other.uid, other.gid);

        Program program (other);
        const auto window = program.waitForWindow();
        ASSERT_TRUE (window.has_value()) << "the window did not show";
        EXPECT_EQ (window->width, plain->width + 240);  // 1040 × 273
        EXPECT_EQ (window->height, plain->height + 63);

        // Saved 3 s after the change: the single-precision 1040 / 800.
        const auto written = settingsText (juce::String ((double) (1040.0f / 800.0f), 0));
        for (int attempt = 0; attempt < 100 && userScaleFile (home).loadFileAsString() != written; ++attempt)
            juce::Thread::sleep (100);

        EXPECT_EQ (userScaleFile (home).loadFileAsString(), written);
        EXPECT_EQ (commonScaleFile().loadFileAsString(), settingsText ("2"));
    }

    // The user's own file holds one of root's that the user cannot read: scale 1, and the
    // file is replaced whole when the scale is saved.
    {
        removeSettings();
        makeRootsOnly (userScaleFile (home), settingsText ("1.5"));
        handTo (userScaleFile (home).getParentDirectory(), other.uid, other.gid);

        Program program (other);
        const auto window = program.waitForWindow();
        ASSERT_TRUE (window.has_value()) << "the window did not show";
        EXPECT_EQ (window->width, plain->width);
        EXPECT_EQ (window->height, plain->height);

        for (int attempt = 0; attempt < 100 && userScaleFile (home).loadFileAsString() != settingsText ("1.0"); ++attempt)
            juce::Thread::sleep (100);

        EXPECT_EQ (userScaleFile (home).loadFileAsString(), settingsText ("1.0"));
    }
}
