#include "PrivateVar.h"
#include "TestHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (! isolateVarWhenRoot())
    {
        std::perror ("Run as root, the tests need a private /var, but no mount namespace could be made");
        return 1;
    }

    // No test may reach a real update service or write into the real home folder.
    setenv ("NEBELGRUND_UPDATE_BASE_URL", "http://127.0.0.1:9", 1);
    const TestHome home;

    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
