#include "PluginProcessor.h"

#include "StateReplacement.h"

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;

// The text of a host-state blob, or nothing when the blob is not one of ours.
juce::String stateText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    const auto textBytes = (size_t) std::min (length, sizeInBytes - 8);

    // The decoder may look a few bytes beyond a malformed last character,
    // so it reads from a zero-padded copy rather than from the host's memory.
    juce::HeapBlock<char> padded (textBytes + 4, true);
    std::memcpy (padded.get(), bytes + 8, textBytes);
    return juce::String::fromUTF8 (padded.get(), (int) textBytes);
}
} // namespace

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameterState.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto text = stateText (data, sizeInBytes);

    if (text.isEmpty())
        return;

    const auto xml = juce::parseXML (text);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterState.state.getType().toString()))
        return;

    replaceParameterState (parameterState, juce::ValueTree::fromXml (*xml));
}
