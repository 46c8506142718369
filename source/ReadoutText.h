#pragma once

#include <juce_core/juce_core.h>

// Texts of the seven value read-outs, in the units the user thinks in.
namespace ReadoutText
{
juce::String gain (float value);
juce::String hundredths (float value);
juce::String preDelay (float milliseconds);
juce::String size (float value);
juce::String mix (float value);
juce::String decayEstimate (float size, float density, float decay);

// The mix below which the dry path counts as fully open.
float effectiveMix (float value);
} // namespace ReadoutText
