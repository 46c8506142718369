#pragma once

#include <juce_core/juce_core.h>

// What a run of a command-line program left: its exit status and what it wrote to stderr.
struct ToolRun
{
    int exitCode = -1;
    juce::String errors;
};

// Runs the command to its end, for at most 20 s. A run that does not start or does not
// finish in time (it is killed then) is a test failure and gives exit status -1.
ToolRun runToEnd (const juce::StringArray& command);
