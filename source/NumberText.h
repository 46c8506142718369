#pragma once

#include <juce_core/juce_core.h>

// The framework's number reader accumulates an exponent in a plain int, so a text such
// as "1e99999999999" overflows it. Numbers read from outside input (states, presets, the
// stored window scale) pass this first; everything the framework's writer produces
// (at most about 24 characters, exponents of three digits) passes.
bool isBoundedNumberText (juce::StringRef text);
