/*
 * Builds one CLAP plug-in instance around a framework processor. makePluginRecord fills the C
 * record with lambdas that use pluginData to find the instance and forward each call to it. init
 * creates the processor and parameter bridge, activate prepares it for playback, and process
 * copies host input into the host's output buffers and runs the processor on them in place.
 * getExtension serves the extension tables from a fixed list, and these forward host calls to the
 * processor, the event loop or the window.
 */
#include "ClapInstance.h"

#include "ClapAudioPorts.h"
#include "ClapEditorHost.h"
#include "ClapState.h"

#include <cstring>

// The record stores this as pluginData, so from() can later recover the instance from the host's
// pointer.
ClapInstance::ClapInstance (const clapabi::Host& hostToUse, const clapabi::PluginDescriptor& descriptor)
    : host (hostToUse),
      plugin (makePluginRecord (descriptor, this)),
      eventLoop (hostToUse)
{
}

ClapInstance::~ClapInstance() = default;

bool ClapInstance::init()
{
    // An exception from the processor's factory is reported to the host as a failed init.
    try
    {
        processor.reset (createPluginFilter());
    }
    catch (...)
    {
        return false;
    }

    if (processor == nullptr)
        return false;

    // The parameter bridge needs the processor, so it is built only after the processor exists.
    parameters = std::make_unique<ClapParameters> (*processor, host);

    // Timers and descriptors are registered from the main-thread callback: by then
    // the host has read our extensions, which some hosts need before a registration.
    host.requestCallback (&host);
    return true;
}

bool ClapInstance::activate (double sampleRate, std::uint32_t maxFrames)
{
    // maxFrames is clamped to int's range before it reaches the framework.
    const auto blockSize = (int) std::min<std::uint32_t> (maxFrames, (std::uint32_t) std::numeric_limits<int>::max());
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    active = true;
    // The event loop also starts on activation, so a processor with no window still gets its
    // messages pumped.
    startEventLoop();
    return true;
}

void ClapInstance::deactivate()
{
    processor->releaseResources();
    active = false;
}

clapabi::ProcessStatus ClapInstance::process (const clapabi::Process& block)
{
    // Host parameter events are applied, and edits are sent, even when there is no audio.
    parameters->applyHostEvents (block.inEvents);
    parameters->sendEdits (block.outEvents);

    if (block.audioOutputCount == 0 || block.audioOutputs == nullptr || block.frameCount == 0)
        return clapabi::processContinue;

    auto& output = block.audioOutputs[0];

    if (output.data32 == nullptr)
        return clapabi::processContinue;

    // Only channels present both in the host buffer and on the processor's main output are
    // processed.
    const auto channels = (int) std::min<std::uint32_t> (output.channelCount,
                                                         (std::uint32_t) processor->getMainBusNumOutputChannels());
    const auto frames = (int) block.frameCount;
    const auto* input = block.audioInputCount > 0 && block.audioInputs != nullptr ? block.audioInputs : nullptr;

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* source = input != nullptr && input->data32 != nullptr && (std::uint32_t) ch < input->channelCount
                                ? input->data32[ch]
                                : nullptr;

        // A channel with no input is cleared. Input is copied into the output buffer, and the copy
        // is skipped when the host uses one buffer for both.
        if (source == nullptr)
            juce::FloatVectorOperations::clear (output.data32[ch], frames);
        else if (source != output.data32[ch])
            juce::FloatVectorOperations::copy (output.data32[ch], source, frames);
    }

    // The buffer uses the host's channel pointers without copying, so the processor writes
    // straight into the host's output.
    juce::AudioBuffer<float> buffer (output.data32, channels, frames);
    processor->processBlock (buffer, noMidi);
    // The output is marked as not constant on any channel.
    output.constantMask = 0;
    return clapabi::processContinue;
}

ClapEditorHost* ClapInstance::createEditor()
{
    // Later calls reuse the existing window; a processor without an editor makes create fail.
    if (editor == nullptr)
    {
        std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditorIfNeeded());

        if (created == nullptr)
            return nullptr;

        editor = std::make_unique<ClapEditorHost> (std::move (created), host);
    }

    startEventLoop();
    return editor.get();
}

void ClapInstance::destroyEditor()
{
    editor.reset();
}

//==============================================================================
namespace
{
const clapabi::Latency latencyExtension {
    [] (const clapabi::Plugin* p) { return (std::uint32_t) ClapInstance::from (p).getProcessor().getLatencySamples(); },
};

const clapabi::Tail tailExtension {
    [] (const clapabi::Plugin* p)
    {
        auto& processor = ClapInstance::from (p).getProcessor();
        // The tail is sent in samples: 2.5 seconds at 48000 Hz gives 120000.
        return (std::uint32_t) juce::roundToInt (processor.getTailLengthSeconds() * processor.getSampleRate());
    },
};

const clapabi::TimerSupport timerExtension {
    [] (const clapabi::Plugin* p, clapabi::Id timerId) { ClapInstance::from (p).getEventLoop().onTimer (timerId); },
};

const clapabi::PosixFdSupport fdExtension {
    [] (const clapabi::Plugin* p, int fd, std::uint32_t) { ClapInstance::from (p).getEventLoop().onFd (fd); },
};

struct NamedExtension
{
    const char* id;
    const void* table;
};

const NamedExtension extensions[] {
    { clapabi::extAudioPorts, &ClapAudioPorts::extension },
    { clapabi::extAudioPortsConfig, &ClapAudioPorts::configExtension },
    { clapabi::extParams, &ClapParameters::extension },
    { clapabi::extState, &ClapState::extension },
    { clapabi::extLatency, &latencyExtension },
    { clapabi::extTail, &tailExtension },
    { clapabi::extGui, &ClapEditorHost::extension },
    { clapabi::extTimerSupport, &timerExtension },
    { clapabi::extPosixFdSupport, &fdExtension },
};
} // namespace

// Looks up the id by exact string match; an unknown or null id gives null.
const void* ClapInstance::getExtension (const char* extensionId) const
{
    if (extensionId != nullptr)
        for (auto& extension : extensions)
            if (std::strcmp (extension.id, extensionId) == 0)
                return extension.table;

    return nullptr;
}

clapabi::Plugin ClapInstance::makePluginRecord (const clapabi::PluginDescriptor& descriptor, ClapInstance* owner)
{
    return {
        &descriptor,
        owner,
        [] (const clapabi::Plugin* p) { return from (p).init(); },
        [] (const clapabi::Plugin* p) { delete &from (p); },
        [] (const clapabi::Plugin* p, double sampleRate, std::uint32_t, std::uint32_t maxFrames)
        { return from (p).activate (sampleRate, maxFrames); },
        [] (const clapabi::Plugin* p) { from (p).deactivate(); },
        [] (const clapabi::Plugin* p)
        {
            from (p).getParameters().setProcessing (true);
            return true;
        },
        [] (const clapabi::Plugin* p) { from (p).getParameters().setProcessing (false); },
        [] (const clapabi::Plugin* p) { from (p).getProcessor().reset(); },
        [] (const clapabi::Plugin* p, const clapabi::Process* block)
        { return block != nullptr ? from (p).process (*block) : clapabi::processError; },
        [] (const clapabi::Plugin* p, const char* extensionId) { return from (p).getExtension (extensionId); },
        [] (const clapabi::Plugin* p)
        {
            // The main-thread callback first starts the event loop, then brings descriptor
            // registrations up to date.
            auto& instance = from (p);
            instance.startEventLoop();
            instance.getEventLoop().onMainThread();
        },
    };
}
