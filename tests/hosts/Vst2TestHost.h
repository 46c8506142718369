#pragma once

// A small VST2 host for the tests: loads a plug-in with dlopen and talks to it only
// through the C interface as Debian's fst-dev declares it. It answers the few host
// requests a plug-in makes and records the parameter changes the plug-in reports.

#include <fst/aeffectx.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Vst2Library
{
public:
    explicit Vst2Library (const std::string& path);
    ~Vst2Library();

    Vst2Library (const Vst2Library&) = delete;
    Vst2Library& operator= (const Vst2Library&) = delete;

    using EntryPoint = AEffect* (*) (audioMasterCallback);

    bool isLoaded() const noexcept { return handle != nullptr; }
    EntryPoint entryPoint (const char* symbol) const;

private:
    void* handle = nullptr;
};

class Vst2Plugin
{
public:
    // Creates an instance through the given entry point and opens it; effect() is
    // null when the plug-in refused.
    explicit Vst2Plugin (const Vst2Library&, const char* entrySymbol = "VSTPluginMain");
    ~Vst2Plugin();

    Vst2Plugin (const Vst2Plugin&) = delete;
    Vst2Plugin& operator= (const Vst2Plugin&) = delete;

    AEffect* effect() const noexcept { return plugin; }

    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    // The text an opcode writes into a host buffer (names, parameter texts).
    std::string text (int opcode, int index = 0);

    // Sample rate and block size, then switched on, as hosts do before processing.
    void prepare (double sampleRate, int blockSize);

    // Asks for a main-bus layout of this many channels on both sides; true when accepted.
    bool setChannels (int channels);

    std::vector<std::uint8_t> chunk (int index = 0);
    void setChunk (const std::vector<std::uint8_t>& bytes, int index = 0);

    float parameter (int index) const;
    void setParameter (int index, float normalisedValue);

    // Runs interleaved audio with channels() channels through processReplacing in
    // consecutive blocks of blockSize frames (the last one shorter).
    std::vector<float> process (const std::vector<float>& interleaved, int channels, int blockSize);

    struct Automation
    {
        int index;
        float value;
    };

    // What the plug-in reported, possibly from its own message thread.
    std::vector<Automation> automations() const;
    int resizeRequests() const;

private:
    AEffect* plugin = nullptr;
    mutable std::mutex reportLock;
    std::vector<Automation> reportedAutomations;
    int reportedResizes = 0;

    static VstIntPtr hostCallback (AEffect*, int opcode, int index, VstIntPtr value, void* ptr, float opt);
};
