/*
 * Wraps juce::ChildProcess so a test gets the exit status and captured stderr in one call, with
 * launch or timeout problems turned into non-fatal gtest failures.
 */
#include "ToolRun.h"

#include <gtest/gtest.h>

ToolRun runToEnd (const juce::StringArray& command)
{
    juce::ChildProcess child;
    ToolRun run;

    if (! child.start (command, juce::ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << "could not start " << command.joinIntoString (" ");
        return run;
    }

    if (! child.waitForProcessToFinish (20000))
    {
        child.kill();
        ADD_FAILURE() << command[0] << " did not finish";
        return run;
    }

    // Output is read only after the process has finished.
    run.errors = child.readAllProcessOutput();
    run.exitCode = (int) child.getExitCode();
    return run;
}
