/*
 * Loads a VST2 plug-in with dlopen and drives it through its C interface. Vst2Library owns the
 * handle and resolves entry points, and Vst2Plugin gets an AEffect from one of them, opens it and
 * forwards dispatcher, parameter and audio calls. Calls from the plug-in arrive in the static
 * hostCallback, which finds its Vst2Plugin through AEffect::user and records reports under
 * reportLock for automations() and resizeRequests() to copy out. A Vst2Library must outlive each
 * Vst2Plugin made from it, since the destructor still dispatches effClose into the library's code.
 */
#include "Vst2TestHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

// RTLD_NOW resolves every symbol at load, so an unresolved one fails here; on any failure handle
// stays null and isLoaded() is false.
Vst2Library::Vst2Library (const std::string& path)
    : handle (dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
}

Vst2Library::~Vst2Library()
{
    if (handle != nullptr)
        dlclose (handle);
}

Vst2Library::EntryPoint Vst2Library::entryPoint (const char* symbol) const
{
    return handle != nullptr ? reinterpret_cast<EntryPoint> (dlsym (handle, symbol)) : nullptr;
}

Vst2Plugin::Vst2Plugin (const Vst2Library& library, const char* entrySymbol)
{
    if (auto entry = library.entryPoint (entrySymbol))
        plugin = entry (hostCallback);

    if (plugin == nullptr)
        return;

    // Set before effOpen so that callbacks made while opening already reach this object's records.
    plugin->user = this;
    dispatch (effOpen);
}

Vst2Plugin::~Vst2Plugin()
{
    if (plugin != nullptr)
        dispatch (effClose);
}

VstIntPtr Vst2Plugin::dispatch (int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    return plugin->dispatcher (plugin, opcode, index, value, ptr, opt);
}

std::string Vst2Plugin::text (int opcode, int index)
{
    // The buffer starts zeroed and strnlen caps the length at 255, so a plug-in that writes no
    // terminator still gives a bounded string, and one that writes nothing gives an empty one.
    char buffer[256] {};
    dispatch (opcode, index, 0, buffer);
    return std::string (buffer, strnlen (buffer, sizeof (buffer) - 1));
}

void Vst2Plugin::prepare (double sampleRate, int blockSize)
{
    dispatch (effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
    dispatch (effSetBlockSize, 0, blockSize);
    dispatch (effMainsChanged, 0, 1);
}

bool Vst2Plugin::setChannels (int channels)
{
    // The arrangement ends in a flexible array of speakers; room for two is plenty here.
    constexpr auto size = sizeof (VstSpeakerArrangement) + 2 * sizeof (VstSpeakerProperties);
    // Both arrangements are built alike: one channel asks for the mono type, any other count for
    // the stereo type with numChannels as given. The input goes through value, the output through
    // ptr, and only a return of 1 counts as accepted.
    alignas (VstSpeakerArrangement) unsigned char inBytes[size] {}, outBytes[size] {};
    auto* in = reinterpret_cast<VstSpeakerArrangement*> (inBytes);
    auto* out = reinterpret_cast<VstSpeakerArrangement*> (outBytes);

    in->type = out->type = channels == 1 ? kSpeakerArrMono : kSpeakerArrStereo;
    in->numChannels = out->numChannels = channels;
    return dispatch (effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr> (in), out) == 1;
}

std::vector<std::uint8_t> Vst2Plugin::chunk (int index)
{
    void* data = nullptr;
    // The memory data points at stays the plug-in's; its bytes are copied out at once. A null
    // pointer or a size of zero or less gives an empty vector.
    const auto size = dispatch (effGetChunk, index, 0, &data);

    if (data == nullptr || size <= 0)
        return {};

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    return { bytes, bytes + size };
}

void Vst2Plugin::setChunk (const std::vector<std::uint8_t>& bytes, int index)
{
    // A copy, so that a plug-in reading past the end trips the tools that look for it.
    std::vector<std::uint8_t> copy (bytes);
    dispatch (effSetChunk, index, (VstIntPtr) copy.size(), copy.empty() ? nullptr : copy.data());
}

float Vst2Plugin::parameter (int index) const
{
    return plugin->getParameter (plugin, index);
}

void Vst2Plugin::setParameter (int index, float normalisedValue)
{
    plugin->setParameter (plugin, index, normalisedValue);
}

std::vector<float> Vst2Plugin::process (const std::vector<float>& interleaved, int channels, int blockSize)
{
    // A trailing partial frame is dropped from frames, so its samples stay zero in result. The
    // channel buffers are sized once, before the pointer arrays are taken, so those pointers hold
    // for every block.
    const auto frames = (int) interleaved.size() / channels;
    std::vector<float> result (interleaved.size());
    std::vector<std::vector<float>> inputs ((size_t) channels), outputs ((size_t) channels);
    std::vector<float*> inputPointers, outputPointers;

    for (int ch = 0; ch < channels; ++ch)
    {
        inputs[(size_t) ch].resize ((size_t) blockSize);
        outputs[(size_t) ch].resize ((size_t) blockSize);
        inputPointers.push_back (inputs[(size_t) ch].data());
        outputPointers.push_back (outputs[(size_t) ch].data());
    }

    // With 1000 frames and blockSize 512, two blocks run: 512 frames, then min (512, 488) = 488.
    for (int start = 0; start < frames; start += blockSize)
    {
        const auto length = std::min (blockSize, frames - start);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                inputs[(size_t) ch][(size_t) i] = interleaved[(size_t) ((start + i) * channels + ch)];

        plugin->processReplacing (plugin, inputPointers.data(), outputPointers.data(), length);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                result[(size_t) ((start + i) * channels + ch)] = outputs[(size_t) ch][(size_t) i];
    }

    return result;
}

std::vector<Vst2Plugin::Automation> Vst2Plugin::automations() const
{
    const std::lock_guard<std::mutex> lock (reportLock);
    return reportedAutomations;
}

int Vst2Plugin::resizeRequests() const
{
    const std::lock_guard<std::mutex> lock (reportLock);
    return reportedResizes;
}

VstIntPtr Vst2Plugin::hostCallback (AEffect* effect, int opcode, int index, VstIntPtr, void*, float opt)
{
    // Answered before the user lookup, because the entry point can ask this while user is still
    // unset.
    if (opcode == audioMasterVersion)
        return 2400;

    auto* host = effect != nullptr ? static_cast<Vst2Plugin*> (effect->user) : nullptr;

    if (host == nullptr)
        return 0;

    // Held for every opcode, since the plug-in may call from its own thread while the test reads
    // the records.
    const std::lock_guard<std::mutex> lock (host->reportLock);

    switch (opcode)
    {
        case audioMasterAutomate:
            host->reportedAutomations.push_back ({ index, opt });
            return 0;

        case audioMasterSizeWindow:
            ++host->reportedResizes;
            return 1;

        case audioMasterGetCurrentProcessLevel:
            return kVstProcessLevelRealtime;

        default:
            return 0;
    }
}
