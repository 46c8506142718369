/*
 * Saves the preset manager's state as XML in a binary blob, and restores it by checking the blob's
 * eight-byte header (a fixed magic word, then a text length), cutting the text at its first zero
 * byte, parsing it and handing only a valid tree to the preset manager.
 */
#include "PluginProcessor.h"

#include "StateReplacement.h"

#include <cstring>
#include <string_view>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;

// The text of a host-state blob, up to its first zero byte; empty when the blob is
// not one of ours.
std::string_view stateText (const void* data, int sizeInBytes)
{
    // A blob of eight bytes or fewer is no more than a header, so it carries no text.
    if (sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    const auto* text = bytes + 8;
    // The length is clamped to the bytes present: a length of 100 in a 50-byte blob reads 42 text
    // bytes.
    const auto textBytes = (size_t) std::min (length, sizeInBytes - 8);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, textBytes));
    return { text, zero != nullptr ? (size_t) (zero - text) : textBytes };
}
} // namespace

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = presetManager->copyState();

    // An empty state gives no XML, and destData is then left untouched.
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool PluginProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto text = stateText (data, sizeInBytes);

    // Unparsable text leaves the state as it was and gives false.
    if (auto newState = stateFromXmlText (text.data(), text.size()); newState.isValid())
        return presetManager->replaceState (newState);

    return false;
}
