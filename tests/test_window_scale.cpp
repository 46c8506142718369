// The window scale read back from the framework's settings file is outside input: a
// real window on an X display of its own (Xvfb) opens at scale 1 for a stored value
// that is not a usable number, clamps a usable one into 0.25 .. 8, and writes back the
// scale it opened at. The settings store reads and writes what the framework does.

#include "PluginProcessor.h"
#include "SettingsStore.h"
#include "ProcessorProbe.h"
#include "TestHome.h"
#include "WrappedPluginEditor.h"
#include "XDisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// As root the framework takes the file common to all users; otherwise the user's own.
juce::File scaleSettingsFile()
{
    const auto folder = geteuid() == 0 ? juce::File ("/var") : juce::File ("~");
    return folder.getChildFile (".Nebelgrund").getChildFile ("Nebelgrund.settings");
}

// Opens and closes the FIFO's writing end if a reader still waits on it after a few
// seconds, so a window that blocks on the FIFO gets an end of file instead of hanging.
class FifoRelease
{
public:
    explicit FifoRelease (const juce::File& fifo)
        : path (fifo.getFullPathName().toStdString()),
          watcher ([this] {
              for (int waited = 0; waited < 5000 && ! finished; waited += 10)
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));

              for (int attempt = 0; attempt < 100 && ! finished; ++attempt)
              {
                  if (const auto fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                  {
                      released = true;
                      ::close (fd);
                  }

                  std::this_thread::sleep_for (std::chrono::milliseconds (10));
              }
          })
    {
    }

    ~FifoRelease() { finish(); }

    void finish()
    {
        finished = true;

        if (watcher.joinable())
            watcher.join();
    }

    std::atomic<bool> released { false };

private:
    std::string path;
    std::atomic<bool> finished { false };
    std::thread watcher;
};

class WindowScale : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
        scaleSettingsFile().getParentDirectory().deleteRecursively();
    }

    void TearDown() override { scaleSettingsFile().getParentDirectory().deleteRecursively(); }

    const TestHome home;
    std::unique_ptr<PluginProcessor> processor = makeProcessor();
};
} // namespace

TEST_F (WindowScale, AStoredScaleIsClampedIntoAUsableRangeAndANonNumberGivesOne)
{
    struct Case
    {
        const char* stored;
        int width, height;
    };

    const Case cases[] {
        { "1.5", 1200, 315 }, // a usable scale is kept
        { "0.25", 200, 52 },
        { "8", 6400, 1680 },
        { "0.01", 200, 52 }, // would be 8 × 2 px
        { "0.001", 200, 52 },
        { "40", 6400, 1680 }, // would be 32000 × 8400 px
        { "1e300", 6400, 1680 },
        { "0", 800, 210 },
        { "-1", 800, 210 },
        { "nan", 800, 210 },
        { "inf", 800, 210 },
        { "-inf", 800, 210 },
        { "1e400", 800, 210 }, // beyond a double: infinite
        { "1e99999999999", 800, 210 }, // an exponent the framework's reader cannot hold
        { "abc", 800, 210 },
        { "", 800, 210 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        {
            juce::PropertiesFile file (scaleSettingsFile(), WrappedPluginEditor::scaleStorageOptions());
            file.setValue ("scaleFactor", c.stored);
            ASSERT_TRUE (file.save());
        }

        {
            const std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            EXPECT_EQ (editor->getWidth(), c.width);
            EXPECT_EQ (editor->getHeight(), c.height);
        }

        // The window writes back the scale it opened at.
        const juce::PropertiesFile file (scaleSettingsFile(), WrappedPluginEditor::scaleStorageOptions());
        EXPECT_EQ (file.getDoubleValue ("scaleFactor", -1.0), (double) ((float) c.width / 800.0f));
    }
}

TEST_F (WindowScale, OpensAtScaleOneWhenSomethingElseStandsInPlaceOfTheSettingsFile)
{
    const auto userFile = home.folder().getChildFile (".Nebelgrund").getChildFile ("Nebelgrund.settings");
    ASSERT_TRUE (userFile.getParentDirectory().createDirectory());
    const auto path = userFile.getFullPathName().toStdString();

    for (const auto fifo : { true, false })
    {
        SCOPED_TRACE (fifo ? "FIFO" : "link to /dev/zero");
        userFile.deleteFile();
        ASSERT_EQ (fifo ? ::mkfifo (path.c_str(), 0644) : ::symlink ("/dev/zero", path.c_str()), 0);

        FifoRelease release (userFile);
        {
            const std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            release.finish();
            EXPECT_EQ (editor->getWidth(), 800);
            EXPECT_EQ (editor->getHeight(), 210);
        }

        EXPECT_FALSE (release.released) << "the window waited on the FIFO";
        struct stat status {};
        ASSERT_EQ (::lstat (path.c_str(), &status), 0);
        EXPECT_EQ (S_ISFIFO (status.st_mode), fifo);
    }
}

// Every value the standalone program and the window keep, as the framework's writer puts
// them: an XML value as an element, the rest as attributes with escapes.
TEST (SettingsStore, ReadsAndWritesExactlyWhatTheFrameworksPropertiesFileDoes)
{
    const TestHome home;
    const auto file = home.folder().getChildFile ("store/Nebelgrund.settings");
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    juce::StringPairArray values;
    values.set ("audioSetup", juce::String::fromUTF8 ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName="
                                                      "\"Gerät &amp; &lt;2&gt;\" audioDeviceRate=\"48000.0\"/>"));
    values.set ("filterState", juce::MemoryBlock ("\x21\x32\x43\x56 state", 10).toBase64Encoding());
    values.set ("shouldMuteInput", "1");
    values.set ("lastStateFile", juce::String::fromUTF8 ("/home/ü/\"a\" <b> & c'.state"));
    values.set ("windowX", "-12");
    values.set ("scaleFactor", juce::String ((double) (1040.0f / 800.0f)));
    values.set ("notXml", "<unclosed");

    {
        juce::PropertiesFile framework (file, options);
        for (const auto& key : values.getAllKeys())
            framework.setValue (key, values[key]);
        ASSERT_TRUE (framework.save());
    }

    {
        SettingsStore store (file);
        juce::PropertiesFile framework (file, options);
        EXPECT_EQ (store.getAllProperties(), framework.getAllProperties());

        store.setValue ("windowY", 7);
        ASSERT_TRUE (store.save());
    }

    // The framework reads the store's file and, saving the same values, writes the same text.
    const auto storeText = file.loadFileAsString();
    juce::PropertiesFile framework (file, options);
    EXPECT_EQ (framework.getValue ("windowY"), "7");
    ASSERT_TRUE (framework.save());
    EXPECT_EQ (file.loadFileAsString(), storeText);
}

TEST (SettingsStore, ARefusedRegularFileIsReplacedWholeAndAFifoIsNeverWritten)
{
    const TestHome home;
    const auto file = home.folder().getChildFile ("Nebelgrund.settings");

    const char* const refused[] {
        "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"&a;\">]><PROPERTIES><VALUE name=\"k\" val=\"&a;\"/></PROPERTIES>",
        "<PROPERTIES><?p?>x</PROPERTIES>",
        // Escaped as an attribute, an XML value reaches the framework's reader only later.
        "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;a&gt;&lt;?p?&gt;x&lt;/a&gt;\"/></PROPERTIES>",
    };

    for (const auto* text : refused)
    {
        SCOPED_TRACE (text);
        ASSERT_TRUE (file.replaceWithText (text));

        SettingsStore store (file);
        EXPECT_FALSE (store.containsKey ("k"));
        EXPECT_FALSE (store.containsKey ("audioSetup"));
        store.setValue ("scaleFactor", 2.0);
        ASSERT_TRUE (store.save());
        EXPECT_EQ (juce::PropertiesFile (file, {}).getValue ("scaleFactor"), "2.0");
    }

    file.deleteFile();
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);
    {
        FifoRelease release (file);
        SettingsStore store (file);
        store.setValue ("scaleFactor", 2.0);
        EXPECT_FALSE (store.save());
        release.finish();
        EXPECT_FALSE (release.released) << "the store waited on the FIFO";
    }

    struct stat status {};
    ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode));
}
