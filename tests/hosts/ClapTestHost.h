#pragma once

// A small CLAP host for the tests: loads a .clap with dlopen and talks to it only
// through the C interface. It records what the plug-in asks of it (timers, file
// descriptors, flushes, rescans, resizes) and runs the plug-in's main-thread work
// when the test pumps it.

#include "ClapExtensions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ClapLibrary
{
public:
    explicit ClapLibrary (const std::string& path);
    ~ClapLibrary();

    bool isLoaded() const noexcept { return entry != nullptr; }
    const clapabi::PluginEntry* getEntry() const noexcept { return entry; }
    const clapabi::PluginFactory* getFactory() const noexcept { return factory; }

private:
    void* handle = nullptr;
    const clapabi::PluginEntry* entry = nullptr;
    const clapabi::PluginFactory* factory = nullptr;
};

class ClapTestHost
{
public:
    ClapTestHost();

    const clapabi::Host* get() const noexcept { return &host; }

    // Created and initialised; null when either step fails.
    const clapabi::Plugin* createPlugin (const ClapLibrary&, const char* pluginId = "com.orbenwald.nebelgrund");

    // Runs requested main-thread callbacks, due timers and readable descriptors.
    void pump (const clapabi::Plugin*, int rounds = 1);

    // Pumps until done() holds, waiting briefly on the descriptors between rounds;
    // false if it still does not hold after timeoutMs.
    bool pumpUntil (const clapabi::Plugin*, const std::function<bool()>& done, int timeoutMs = 10000);

    template <typename Extension>
    static const Extension* extension (const clapabi::Plugin* plugin, const char* id)
    {
        return static_cast<const Extension*> (plugin->getExtension (plugin, id));
    }

    struct Timer
    {
        clapabi::Id id;
        std::uint32_t periodMs;
    };

    std::vector<Timer> timers;
    std::vector<int> fds;
    int registrationsDuringInit = 0;
    int flushRequests = 0;
    int valueRescans = 0;
    int resizeRequests = 0;
    bool callbackRequested = false;

private:
    clapabi::Host host;
    clapabi::HostParams params;
    clapabi::HostGui gui;
    clapabi::HostTimerSupport timerSupport;
    clapabi::HostPosixFdSupport fdSupport;
    bool initialising = false;
    clapabi::Id nextTimerId = 1;

    static ClapTestHost& from (const clapabi::Host* h) { return *static_cast<ClapTestHost*> (h->hostData); }
};

// Event lists and streams backed by plain memory.
class EventList
{
public:
    EventList();

    void addValue (clapabi::Id paramId, double value, std::uint32_t time = 0);
    const clapabi::InputEvents* input() const noexcept { return &in; }
    const clapabi::OutputEvents* output() const noexcept { return &out; }

    std::vector<std::vector<std::uint8_t>> events;

private:
    clapabi::InputEvents in;
    clapabi::OutputEvents out;
};

class MemoryOutStream
{
public:
    MemoryOutStream();
    const clapabi::OutputStream* get() const noexcept { return &stream; }
    std::vector<std::uint8_t> bytes;

private:
    clapabi::OutputStream stream;
};

// Hands out at most chunkSize bytes per read, as some hosts do; -1 once failAt is reached.
class MemoryInStream
{
public:
    explicit MemoryInStream (std::vector<std::uint8_t> data, std::size_t chunkSize = 7, std::size_t failAt = SIZE_MAX);
    const clapabi::InputStream* get() const noexcept { return &stream; }

private:
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0, chunk, failPosition;
    clapabi::InputStream stream;
};
