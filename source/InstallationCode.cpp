#include "InstallationCode.h"

#include "WholeFile.h"

namespace
{
// The code is 32 characters; a file much larger than that, or no regular file, is no code.
constexpr size_t maxCodeFileBytes = 256;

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

    if (const auto stored = WholeFile::readText (file, maxCodeFileBytes).value_or (juce::String()).trim();
        isWellFormed (stored))
        return stored;

    const auto code = juce::Uuid().toString();

    // Without a writable folder the code only lasts for this run; nothing else depends on it.
    if (file.getParentDirectory().createDirectory().wasOk())
        WholeFile::replaceWithText (file, code);

    return code;
}
