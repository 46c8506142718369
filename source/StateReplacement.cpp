#include "StateReplacement.h"

void replaceParameterState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree newState)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), parameterType ("PARAM");

    juce::StringArray unnamed;

    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! newState.getChildWithProperty (idProperty, ranged->paramID).isValid())
                unnamed.add (ranged->paramID);

    unnamed.sort (false);

    for (const auto& id : unnamed)
    {
        juce::ValueTree child (parameterType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, parameters.getRawParameterValue (id)->load(), nullptr);
        newState.appendChild (child, nullptr);
    }

    parameters.replaceState (newState);
}
