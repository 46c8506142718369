#pragma once

#include "ClapEventLoop.h"
#include "ClapExtensions.h"
#include "ClapParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ClapEditorHost;

// One plug-in instance as a CLAP host sees it: owns the processor made by
// createPluginFilter(), its parameter bridge, its window and the message pump.
// Everything but process() and flush() runs on the host's main thread, which is
// the framework's message thread for as long as any instance lives.
class ClapInstance final
{
public:
    ClapInstance (const clapabi::Host&, const clapabi::PluginDescriptor&);
    ~ClapInstance();

    const clapabi::Plugin* getPlugin() const noexcept { return &plugin; }
    static ClapInstance& from (const clapabi::Plugin* p) { return *static_cast<ClapInstance*> (p->pluginData); }

    juce::AudioProcessor& getProcessor() const noexcept { return *processor; }
    ClapParameters& getParameters() const noexcept { return *parameters; }
    const clapabi::Host& getHost() const noexcept { return host; }
    bool isActive() const noexcept { return active; }

    // Creates, returns or drops the window; the message pump starts with the first window.
    ClapEditorHost* createEditor();
    ClapEditorHost* getEditor() const noexcept { return editor.get(); }
    void destroyEditor();

    void startEventLoop() { eventLoop.attach(); }
    ClapEventLoop& getEventLoop() noexcept { return eventLoop; }

private:
    bool init();
    bool activate (double sampleRate, std::uint32_t maxFrames);
    void deactivate();
    clapabi::ProcessStatus process (const clapabi::Process&);
    const void* getExtension (const char* extensionId) const;

    static clapabi::Plugin makePluginRecord (const clapabi::PluginDescriptor&, ClapInstance*);

    // Keeps the framework initialised while this instance lives; declared first so
    // it is the last member to go.
    juce::ScopedJuceInitialiser_GUI frameworkLifetime;

    const clapabi::Host& host;
    const clapabi::Plugin plugin;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ClapParameters> parameters;
    std::unique_ptr<ClapEditorHost> editor;
    ClapEventLoop eventLoop;
    juce::MidiBuffer noMidi;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapInstance)
};
