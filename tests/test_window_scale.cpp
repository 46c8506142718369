// The window scale read back from the framework's settings file is outside input: a
// real window on an X display of its own (Xvfb) opens at scale 1 for a stored value
// that is not a usable number, and writes 1 back.

#include "PluginProcessor.h"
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

TEST_F (WindowScale, OnlyAFiniteScaleThatGivesAShowableWindowIsUsed)
{
    struct Case
    {
        const char* stored;
        int width, height;
    };

    const Case cases[] {
        { "1.5", 1200, 315 }, // a usable scale is kept
        { "0.25", 200, 52 },
        { "0", 800, 210 },
        { "-1", 800, 210 },
        { "nan", 800, 210 },
        { "inf", 800, 210 },
        { "-inf", 800, 210 },
        { "1e400", 800, 210 }, // beyond a double: infinite
        { "abc", 800, 210 },
        { "", 800, 210 },
        { "0.001", 800, 210 }, // under one pixel high
        { "1e300", 800, 210 }, // far beyond what an X window can measure, and an int can hold
        { "41", 800, 210 },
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
