/*
 * Records at construction both the old value and whether the variable existed, because
 * getEnvironmentVariable with an empty default cannot tell an unset variable from an empty one;
 * the destructor then writes the old value back or unsets the variable.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* nameToSet, const juce::String& value)
        : name (nameToSet),
          previous (juce::SystemStats::getEnvironmentVariable (nameToSet, {})),
          wasSet (std::getenv (nameToSet) != nullptr)
    {
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (wasSet)
            setenv (name, previous.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    // Only the caller's pointer is kept, so the name text must outlive the object.
    const char* name;
    juce::String previous;
    bool wasSet;
};
