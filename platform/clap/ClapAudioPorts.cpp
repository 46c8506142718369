/*
 * Answers the host's audio-port queries for the processor's single main bus, and lists the stereo
 * and mono layouts the processor accepts so the host can switch between them. Each callback finds
 * the instance from the plug-in pointer and asks the processor again, so no answer is kept between
 * calls. A layout change is refused while the instance is active.
 */
#include "ClapAudioPorts.h"

#include "ClapInstance.h"

namespace
{
constexpr clapabi::Id mainPortId = 0;

struct Layout
{
    clapabi::Id configId;
    const char* name;
    const char* portType;
    juce::AudioChannelSet channels;
};

const Layout& layoutFor (std::uint32_t index)
{
    // The configId of each entry equals its index in this array, so the host's chosen configId can
    // be passed straight back to layoutFor.
    static const Layout layouts[] {
        { 0, "Stereo", clapabi::portStereo, juce::AudioChannelSet::stereo() },
        { 1, "Mono", clapabi::portMono, juce::AudioChannelSet::mono() },
    };

    // There is no range check here; every caller passes an index below layoutCount.
    return layouts[index];
}

constexpr std::uint32_t layoutCount = 2;

juce::AudioProcessor::BusesLayout busesFor (const Layout& layout)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout.channels);
    buses.outputBuses.add (layout.channels);
    return buses;
}

// The layouts the processor accepts, in the order above.
std::vector<const Layout*> acceptedLayouts (juce::AudioProcessor& processor)
{
    std::vector<const Layout*> accepted;

    for (std::uint32_t i = 0; i < layoutCount; ++i)
        if (processor.checkBusesLayoutSupported (busesFor (layoutFor (i))))
            accepted.push_back (&layoutFor (i));

    return accepted;
}

const char* portTypeFor (int channels)
{
    // Any channel count other than 1 or 2 gets an empty port type.
    return channels == 1 ? clapabi::portMono : channels == 2 ? clapabi::portStereo : "";
}
} // namespace

const clapabi::AudioPorts ClapAudioPorts::extension {
    [] (const clapabi::Plugin* p, bool isInput)
    {
        // Only bus 0 is ever reported, so the count is 0 or 1 for each direction.
        return (std::uint32_t) (ClapInstance::from (p).getProcessor().getBusCount (isInput) > 0 ? 1 : 0);
    },
    [] (const clapabi::Plugin* p, std::uint32_t index, bool isInput, clapabi::AudioPortInfo* info)
    {
        auto* bus = ClapInstance::from (p).getProcessor().getBus (isInput, 0);

        // Both directions report the same id, and inPlacePair names that id, so input and output
        // pair with each other for in-place processing.
        if (index != 0 || bus == nullptr || info == nullptr)
            return false;

        *info = {};
        info->id = mainPortId;
        bus->getName().copyToUTF8 (info->name, clapabi::nameSize);
        info->flags = clapabi::audioPortIsMain;
        info->channelCount = (std::uint32_t) bus->getNumberOfChannels();
        info->portType = portTypeFor (bus->getNumberOfChannels());
        info->inPlacePair = mainPortId;
        return true;
    },
};

const clapabi::AudioPortsConfigs ClapAudioPorts::configExtension {
    [] (const clapabi::Plugin* p)
    {
        return (std::uint32_t) acceptedLayouts (ClapInstance::from (p).getProcessor()).size();
    },
    [] (const clapabi::Plugin* p, std::uint32_t index, clapabi::AudioPortsConfig* config)
    {
        // The index counts only accepted layouts, so it can differ from configId. For example, if
        // only mono is accepted, index 0 gives configId 1.
        const auto accepted = acceptedLayouts (ClapInstance::from (p).getProcessor());

        if (index >= accepted.size() || config == nullptr)
            return false;

        const auto& layout = *accepted[index];
        *config = {};
        config->id = layout.configId;
        // The record was zeroed just before and at most nameSize - 1 bytes are copied, so the last
        // byte stays zero and the name is always terminated.
        std::strncpy (config->name, layout.name, clapabi::nameSize - 1);
        config->inputPortCount = config->outputPortCount = 1;
        config->hasMainInput = config->hasMainOutput = true;
        config->mainInputChannelCount = config->mainOutputChannelCount = (std::uint32_t) layout.channels.size();
        config->mainInputPortType = config->mainOutputPortType = layout.portType;
        return true;
    },
    [] (const clapabi::Plugin* p, clapabi::Id configId)
    {
        auto& instance = ClapInstance::from (p);

        // A layout change is refused while the instance is active, and any configId outside the
        // table is refused as well.
        if (instance.isActive() || configId >= layoutCount)
            return false;

        return instance.getProcessor().setBusesLayout (busesFor (layoutFor (configId)));
    },
};
