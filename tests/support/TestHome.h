#pragma once

#include <juce_core/juce_core.h>

// A fresh, empty home folder for the duration of a test: HOME points at it, so every
// per-user file the program touches lands inside it and disappears afterwards.
class TestHome
{
public:
    TestHome();
    ~TestHome();

    juce::File folder() const { return root; }
    juce::File configFolder() const { return root.getChildFile (".config"); }
    juce::File documentsFolder() const { return root.getChildFile ("Documents"); }

private:
    juce::File root;
    juce::String previousHome;
};
