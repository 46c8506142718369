#include "SettingsValueRules.h"

#include "NumberText.h"
#include "XmlTextCheck.h"

#include <limits>
#include <utility>

namespace
{
using Rule = bool (*) (const juce::String&);

// Device names, MIDI identifiers and paths: a path holds at most 4096 bytes here, and
// the names the framework stores are far shorter.
constexpr size_t maxTextBytes = 4096;

// The framework writes a channel mask as one binary digit per channel, and devices have
// tens or hundreds of channels. Its reader shifts the whole mask once per digit.
constexpr int maxChannelMaskDigits = 4096;

// X11 places windows within 16-bit coordinates. The framework adds the window's size to
// the stored place before it clamps it to a screen, which overflows an int near its ends.
constexpr juce::int64 maxWindowCoordinate = 1000000;

// The state is copyXmlToBinary's blob of at most the 256 KiB text the state check lets
// in: 8 bytes of header, the text and its terminating zero.
constexpr juce::int64 maxStateBytes = 8 + (256 << 10) + 1;

bool isBoundedText (const juce::String& value)
{
    return value.getNumBytesAsUTF8() <= maxTextBytes;
}

bool isNumber (const juce::String& value)
{
    return isBoundedNumberText (value);
}

// Decimal digits after an optional minus, as the framework writes an int, of at most
// this magnitude. Its reader negates the magnitude as an int, so INT_MIN and beyond must
// not reach it.
bool isIntegerUpTo (const juce::String& value, juce::int64 maxMagnitude)
{
    if (! isBoundedNumberText (value))
        return false;

    auto p = value.getCharPointer();

    if (*p == '-')
        ++p;

    if (p.isEmpty())
        return false;

    juce::int64 magnitude = 0;

    for (; ! p.isEmpty(); ++p)
    {
        if (*p < '0' || *p > '9')
            return false;

        magnitude = magnitude * 10 + (*p - '0');

        if (magnitude > maxMagnitude)
            return false;
    }

    return true;
}

bool isInteger (const juce::String& value)
{
    return isIntegerUpTo (value, std::numeric_limits<int>::max());
}

bool isWindowCoordinate (const juce::String& value)
{
    return isIntegerUpTo (value, maxWindowCoordinate);
}

bool isChannelMask (const juce::String& value)
{
    return value.isNotEmpty() && value.getNumBytesAsUTF8() <= (size_t) maxChannelMaskDigits && value.containsOnly ("01");
}

bool isBase64Character (juce::juce_wchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+';
}

// As MemoryBlock::toBase64Encoding writes it: the size in decimal, '.', then 6 bits per
// character of ".A-Za-z0-9+", ceil (8 × size / 6) of them. Its reader allocates the size
// as it stands (a negative one wraps to a huge one) and skips characters it does not know.
bool isStoredState (const juce::String& value)
{
    auto p = value.getCharPointer();
    juce::int64 size = 0;
    int digits = 0;

    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
        if ((size = size * 10 + (*p - '0')) > maxStateBytes)
            return false;

    if (digits == 0 || p.getAndAdvance() != '.')
        return false;

    const auto characters = (size * 8 + 5) / 6;
    juce::int64 count = 0;

    for (; ! p.isEmpty(); ++p)
        if (! isBase64Character (*p) || ++count > characters)
            return false;

    return count == characters;
}

// What the standalone program and the window read from their settings files.
const std::pair<const char*, Rule> valueRules[] {
    { "filterState", isStoredState },
    { "lastStateFile", isBoundedText },
    { "shouldMuteInput", isInteger },
    { "windowX", isWindowCoordinate },
    { "windowY", isWindowCoordinate },
    { "scaleFactor", isNumber },
};

// What AudioDeviceManager::initialiseFromXML reads as numbers and masks; everything else
// in the audio setup (device type and names, MIDI input names and identifiers) is a name.
const std::pair<const char*, Rule> audioSetupRules[] {
    { "audioDeviceRate", isNumber },
    { "audioDeviceBufferSize", isInteger },
    { "audioDeviceInChans", isChannelMask },
    { "audioDeviceOutChans", isChannelMask },
};

template <size_t numRules>
Rule ruleFor (const std::pair<const char*, Rule> (&rules)[numRules], const juce::String& name)
{
    for (const auto& [ruleName, rule] : rules)
        if (name == ruleName)
            return rule;

    return isBoundedText;
}

// True when an attribute was dropped. The settings check refuses repeated attribute
// names, so removing by name removes exactly the one that was read.
bool dropRefusedAttributes (juce::XmlElement& element)
{
    juce::StringArray refused;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! ruleFor (audioSetupRules, element.getAttributeName (i)) (element.getAttributeValue (i)))
            refused.add (element.getAttributeName (i));

    for (const auto& name : refused)
        element.removeAttribute (name);

    return ! refused.isEmpty();
}

// The framework reads the setup element's attributes and those of its children, and
// stores no setup at all as an empty value.
std::optional<juce::String> acceptedAudioSetup (const juce::String& value)
{
    if (value.isEmpty())
        return value;

    const auto utf8 = value.toUTF8();

    if (! isSafeSettingsXmlText (utf8.getAddress(), utf8.sizeInBytes() - 1))
        return {};

    const auto setup = juce::parseXML (value);

    if (setup == nullptr)
        return {};

    auto dropped = dropRefusedAttributes (*setup);

    for (auto* child : setup->getChildIterator())
        dropped = dropRefusedAttributes (*child) || dropped;

    return dropped ? setup->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : value;
}
} // namespace

std::optional<juce::String> acceptedSettingsValue (const juce::String& key, const juce::String& value)
{
    if (key == "audioSetup")
        return acceptedAudioSetup (value);

    if (ruleFor (valueRules, key) (value))
        return value;

    return {};
}
