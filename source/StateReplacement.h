#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Makes newState the parameter state in one step, under the state's own lock.
// Parameters the incoming tree does not name keep their current values: this JUCE
// would otherwise append their PARAM children without a value and so reset them to
// their defaults. Their children are appended, in ID order, before the swap.
void replaceParameterState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree newState);
