#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The state tree that a host state's XML text describes, or an invalid tree when the text
// fails isSafeXmlText, is not XML, or its root element is not "state" (compared without
// regard to case). Any other root would become the state's type and make every later
// host state one that a new processor refuses.
juce::ValueTree stateFromXmlText (const char* text, size_t numBytes);

// The state tree that a preset file's or a preset request's XML text describes, or an
// invalid tree when the text fails isSafeXmlText or is not XML. Any root element is read
// (earlier versions wrote "Preset"); its attributes and children come in a tree of type
// "state", so later host states keep that root.
juce::ValueTree presetStateFromXmlText (const char* text, size_t numBytes);

// Readies newState to become the parameter state and returns true; false when newState,
// as the program would save it, could not be read back (see readsBackOnceSaved), and must
// not be taken. Parameters the incoming tree does not name keep their current values:
// this JUCE would otherwise append their PARAM children without a value and so reset them
// to their defaults. Their children are appended, in ID order. A value that is not a
// finite number, or whose text the framework cannot read safely (isBoundedNumberText), is
// replaced by the parameter's current value. No lock is needed: the caller swaps the
// readied tree in afterwards, under the state's lock.
bool prepareParameterState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& newState);
