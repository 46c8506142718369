/*
 * Points HOME at a fresh temporary directory for the object's life; the destructor restores HOME
 * first, then deletes that directory recursively.
 */
#include "TestHome.h"

#include <cstdlib>

TestHome::TestHome()
    : root (juce::File::createTempFile ("nebelgrund-home")),
      previousHome (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
{
    root.createDirectory();
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
}

TestHome::~TestHome()
{
    setenv ("HOME", previousHome.toRawUTF8(), 1);
    root.deleteRecursively();
}
