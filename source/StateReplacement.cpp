#include "StateReplacement.h"

#include "XmlTextCheck.h"

#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier idProperty ("id"), valueProperty ("value"), parameterType ("PARAM");

// The framework reads each child's value as a float, so a text such as "nan", "inf",
// "-inf" or "1e999" (and a finite number beyond the float range) would reach the
// parameter as a value that is not finite.
void replaceValuesThatAreNotFinite (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& newState)
{
    for (auto child : newState)
    {
        if (! child.hasProperty (valueProperty) || std::isfinite ((float) child[valueProperty]))
            continue;

        if (auto* current = parameters.getRawParameterValue (child[idProperty].toString()))
            child.setProperty (valueProperty, current->load(), nullptr);
    }
}
} // namespace

juce::ValueTree stateFromXmlText (const char* text, size_t numBytes)
{
    static constexpr char byteOrderMark[] { '\xEF', '\xBB', '\xBF' };

    if (numBytes >= 3 && std::memcmp (text, byteOrderMark, 3) == 0)
        text += 3, numBytes -= 3;

    if (! isSafeXmlText (text, numBytes))
        return {};

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) numBytes));

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("state"))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

void replaceParameterState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree newState)
{
    replaceValuesThatAreNotFinite (parameters, newState);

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
