// The exported CLAP entry record and its single-plug-in factory.

#include "ClapInstance.h"

#include <cstring>

namespace
{
// The feature list ends with a null pointer.
const char* const features[] { clapabi::featureAudioEffect, nullptr };

const clapabi::PluginDescriptor descriptor {
    clapabi::interfaceVersion,
    "com.orbenwald.nebelgrund",
    JucePlugin_Name,
    JucePlugin_Manufacturer,
    "",
    "",
    "",
    JucePlugin_VersionString,
    "",
    features,
};

const clapabi::Plugin* createPlugin (const clapabi::PluginFactory*, const clapabi::Host* host, const char* pluginId)
{
    // Refuses a null host, an incompatible host version, a null id and any id but this
    // descriptor's own.
    if (host == nullptr || ! clapabi::isCompatible (host->version) || pluginId == nullptr
        || std::strcmp (pluginId, descriptor.id) != 0)
        return nullptr;

    try
    {
        // The instance owns itself from here; the plug-in record's destroy callback deletes it.
        return (new ClapInstance (*host, descriptor))->getPlugin();
    }
    catch (...)
    {
        // No exception crosses the C interface; a failed build reports no plug-in.
        return nullptr;
    }
}

const clapabi::PluginFactory factory {
    [] (const clapabi::PluginFactory*) { return std::uint32_t { 1 }; },
    [] (const clapabi::PluginFactory*, std::uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    createPlugin,
};
} // namespace

// Its init callback always reports success and its deinit callback does nothing; get_factory
// returns the factory only for the plug-in factory id.
extern "C" __attribute__ ((visibility ("default"))) const clapabi::PluginEntry clap_entry {
    clapabi::interfaceVersion,
    [] (const char*) { return true; },
    [] {},
    [] (const char* factoryId) -> const void*
    {
        return factoryId != nullptr && std::strcmp (factoryId, clapabi::pluginFactoryId) == 0 ? &factory : nullptr;
    },
};
