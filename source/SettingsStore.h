#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

// A settings file in the framework's XML properties format (the window scale files and
// the standalone program's settings). It is kept by us rather than by
// juce::PropertiesFile, whose constructor hands whatever stands at its path to the
// framework's XML reader, which can hang or crash on hostile text and block on a FIFO.
// Here the file is read only when it is a small regular file whose text passes the
// settings check; anything else counts as missing and is replaced whole, never written
// into, at the next save. A value that breaks its rule (SettingsValueRules) is dropped and
// the rest kept. A juce::PropertySet, so the standalone wrapper can use it too.
// Message thread only.
class SettingsStore : public juce::PropertySet,
                      private juce::Timer
{
public:
    explicit SettingsStore (const juce::File& fileToUse);
    ~SettingsStore() override;

    // Writes every value as one new file renamed over the old one. False, with the old
    // file left as it was, when that fails or something other than a regular file stands
    // at the path.
    bool save();

    bool saveIfNeeded();

    const juce::File& getFile() const noexcept { return file; }

private:
    void propertyChanged() override;
    void timerCallback() override;
    void load();

    const juce::File file;
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE (SettingsStore)
};
