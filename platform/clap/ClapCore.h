/*
 * Plain records of fixed fields and function pointers that the host and plug-in pass to each other
 * by address. For this to work, field order and size must match byte for byte on both sides. The
 * size checks at the end guard that on 64-bit builds.
 */
#pragma once

// Our own declarations of the parts of the CLAP 1.2 binary interface this project
// uses: the entry record, the plug-in factory, the plug-in and the host. Layouts and
// identifier strings follow the published interface; names are ours.

#include <cstdint>

namespace clapabi
{

using Id = std::uint32_t;
// Marks an id that refers to nothing; it is the largest value an Id can hold.
constexpr Id invalidId = UINT32_MAX;

// Sizes of fixed text buffers; these include the terminating zero byte, which is why copies into
// them stop one byte short.
constexpr std::uint32_t nameSize = 256;
constexpr std::uint32_t pathSize = 1024;

struct Version
{
    std::uint32_t major, minor, revision;
};

constexpr Version interfaceVersion { 1, 2, 7 };

// Only the major number is checked, so any host reporting 1.x or later is accepted whatever its
// minor and revision.
constexpr bool isCompatible (Version v) { return v.major >= 1; }

constexpr const char* pluginFactoryId = "clap.plugin-factory";
constexpr const char* featureAudioEffect = "audio-effect";

struct Host
{
    Version version;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* versionText;
    const void* (*getExtension) (const Host*, const char* extensionId);
    void (*requestRestart) (const Host*);
    void (*requestProcess) (const Host*);
    void (*requestCallback) (const Host*);
};

struct PluginDescriptor
{
    Version version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* versionText;
    const char* description;
    const char* const* features; // ends with a null pointer
};

struct Process;

using ProcessStatus = std::int32_t;
// Values a process call returns to tell the host whether, and when, to keep calling it.
constexpr ProcessStatus processError = 0;
constexpr ProcessStatus processContinue = 1;
constexpr ProcessStatus processContinueIfNotQuiet = 2;
constexpr ProcessStatus processTail = 3;
constexpr ProcessStatus processSleep = 4;

struct Plugin
{
    const PluginDescriptor* descriptor;
    void* pluginData;
    bool (*init) (const Plugin*);
    void (*destroy) (const Plugin*);
    bool (*activate) (const Plugin*, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void (*deactivate) (const Plugin*);
    bool (*startProcessing) (const Plugin*);
    void (*stopProcessing) (const Plugin*);
    void (*reset) (const Plugin*);
    ProcessStatus (*process) (const Plugin*, const Process*);
    const void* (*getExtension) (const Plugin*, const char* extensionId);
    void (*onMainThread) (const Plugin*);
};

struct PluginFactory
{
    std::uint32_t (*getPluginCount) (const PluginFactory*);
    const PluginDescriptor* (*getPluginDescriptor) (const PluginFactory*, std::uint32_t index);
    const Plugin* (*createPlugin) (const PluginFactory*, const Host*, const char* pluginId);
};

struct PluginEntry
{
    Version version;
    bool (*init) (const char* pluginPath);
    void (*deinit)();
    const void* (*getFactory) (const char* factoryId);
};

// These sizes assume 8-byte pointers. Host: Version is 12 bytes, padded to 16, plus 9 pointers of
// 8 bytes, giving 88. Plugin: 12 pointers, giving 96. PluginEntry: 16 plus 3 pointers, giving 40.
static_assert (sizeof (Host) == 88);
static_assert (sizeof (PluginDescriptor) == 88);
static_assert (sizeof (Plugin) == 96);
static_assert (sizeof (PluginEntry) == 40);

} // namespace clapabi
