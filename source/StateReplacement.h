#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The state tree that a host state's or a preset file's XML text describes, or an
// invalid tree when the text fails isSafeXmlText, is not XML, or its root element is not
// "state" (compared without regard to case). Any other root would become the state's
// type and make every later host state one that a new processor refuses.
juce::ValueTree stateFromXmlText (const char* text, size_t numBytes);

// Makes newState the parameter state in one step, under the state's own lock.
// Parameters the incoming tree does not name keep their current values: this JUCE
// would otherwise append their PARAM children without a value and so reset them to
// their defaults. Their children are appended, in ID order, before the swap. A value
// that is not a finite number is replaced by the parameter's current value first.
void replaceParameterState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree newState);
