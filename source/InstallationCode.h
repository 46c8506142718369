#pragma once

#include <juce_core/juce_core.h>

// A random identifier made once per user account and kept in the per-user
// configuration folder, so the update check can tell installations apart without
// deriving anything from the hardware or the user's identity.
juce::String loadOrCreateInstallationCode();
