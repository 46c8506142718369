#include "StateReplacement.h"

#include "NumberText.h"
#include "XmlTextCheck.h"
#include "zel_ids.h"

#include <cmath>
#include <cstring>

namespace
{
const juce::Identifier idProperty ("id"), valueProperty ("value"), parameterType ("PARAM"), stateType ("state"),
    presetNameProperty ("presetName");

// The framework reads each child's value as a float, so a text such as "nan", "inf",
// "-inf" or "1e999" (and a finite number beyond the float range) would reach the
// parameter as a value that is not finite, and one such as "1e99999999999" overflows
// its number reader.
bool isReadableFiniteNumber (const juce::var& value)
{
    return (! value.isString() || isBoundedNumberText (value.toString())) && std::isfinite ((float) value);
}

void replaceValuesThatAreNotFinite (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& newState)
{
    for (auto child : newState)
    {
        if (! child.hasProperty (valueProperty) || isReadableFiniteNumber (child[valueProperty]))
            continue;

        if (auto* current = parameters.getRawParameterValue (child[idProperty].toString()))
            child.setProperty (valueProperty, current->load(), nullptr);
    }
}

// The text passes isSafeXmlText before the framework's reader sees it.
std::unique_ptr<juce::XmlElement> safeXml (const char* text, size_t numBytes)
{
    static constexpr char byteOrderMark[] { '\xEF', '\xBB', '\xBF' };

    if (numBytes >= 3 && std::memcmp (text, byteOrderMark, 3) == 0)
        text += 3, numBytes -= 3;

    if (! isSafeXmlText (text, numBytes))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, (int) numBytes));
}

bool passesWithName (juce::XmlElement& xml, const juce::String& name)
{
    xml.setAttribute (presetNameProperty, name);
    const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine());
    return isSafeXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Whether the state passes isSafeXmlText again once saved, with its own preset name and
// with whatever name a save gives it, and once its preset file is loaded, which adds the
// device entries when they are missing. The save dialog names a path of up to 4095 bytes
// (PATH_MAX); no such name costs more than one of as many quotes, each one written as a
// reference ("&quot;") of 6 bytes. The state as it came passed the check, so its own
// name needs a look of its own only when it is longer still once written.
bool readsBackOnceSaved (const juce::ValueTree& state)
{
    static const juce::String costliestSavedName = juce::String::repeatedString ("\"", 4095);
    static const auto costliestSavedNameBytes = attributeValueWrittenBytes (costliestSavedName);

    const auto xml = state.createXml();

    if (! xml->hasAttribute (ZEL::IDs::DEVICE_IP.toString()))
        xml->setAttribute (ZEL::IDs::DEVICE_IP, juce::String());

    if (xml->getChildByName (ZEL::IDs::DEVICE_IP_LIST) == nullptr)
        xml->createNewChildElement (ZEL::IDs::DEVICE_IP_LIST);

    const auto ownName = state[presetNameProperty].toString();

    if (attributeValueWrittenBytes (ownName) > costliestSavedNameBytes && ! passesWithName (*xml, ownName))
        return false;

    return passesWithName (*xml, costliestSavedName);
}
} // namespace

juce::ValueTree stateFromXmlText (const char* text, size_t numBytes)
{
    const auto xml = safeXml (text, numBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

juce::ValueTree presetStateFromXmlText (const char* text, size_t numBytes)
{
    const auto xml = safeXml (text, numBytes);

    if (xml == nullptr)
        return {};

    juce::ValueTree state (stateType);
    state.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    return state;
}

bool prepareParameterState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree& newState)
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

    return readsBackOnceSaved (newState);
}
