#include "InstallationCode.h"

namespace
{
bool isWellFormed (const juce::String& code)
{
    return code.length() == 32 && code.containsOnly ("0123456789abcdef");
}
} // namespace

juce::String loadOrCreateInstallationCode()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Nebelgrund")
                          .getChildFile ("InstallationCode.txt");

    if (const auto stored = file.loadFileAsString().trim(); isWellFormed (stored))
        return stored;

    const auto code = juce::Uuid().toString();

    // Without a writable folder the code only lasts for this run; nothing else depends on it.
    if (file.getParentDirectory().createDirectory().wasOk())
        file.replaceWithText (code);

    return code;
}
