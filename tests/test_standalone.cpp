// The standalone program on the test display, on a machine that may have no sound card.

#include "TestHome.h"
#include "XDisplay.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
// The top-level windows of the display as xwininfo lists them: id, "name", size and place.
juce::String windowList()
{
    juce::ChildProcess lister;

    if (! lister.start (juce::StringArray { "xwininfo", "-root", "-tree" }))
        return {};

    return lister.readAllProcessOutput();
}

bool listsEditorWindow (const juce::String& windows)
{
    for (const auto& line : juce::StringArray::fromLines (windows))
    {
        if (! line.contains ("\"Nebelgrund\""))
            continue;

        const auto size = line.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf ("+", false, false);
        const auto width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        const auto height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();

        // The framework's window frame holds the 800 × 210 editor and the title bar.
        if (width >= 800 && height >= 210)
            return true;
    }

    return false;
}
} // namespace

TEST (Standalone, OpensItsWindowAndKeepsRunning)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    const TestHome home;

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (NEBELGRUND_STANDALONE_PATH, 0));

    auto shown = false;

    for (int attempt = 0; attempt < 300 && ! shown && program.isRunning(); ++attempt)
    {
        juce::Thread::sleep (100);
        shown = listsEditorWindow (windowList());
    }

    EXPECT_TRUE (shown) << windowList();
    EXPECT_TRUE (program.isRunning());
    program.kill();
}
