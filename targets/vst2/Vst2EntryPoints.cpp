// The plug-in's VST2 entry points: a thin layer around the framework's.
//
// The framework's wrapper tells hosts it can bypass itself (can-do "bypass"), so hosts
// send their bypass call instead of bypassing the plug-in; but that call never reaches
// the wrapper (Debian's VST2 declarations have no number for it), so it would bypass
// nothing. So this layer answers "bypass" with no, and hosts bypass the plug-in
// themselves.
//
// It also keeps a host's parameter values, given as numbers or as text, from being
// non-finite, and gives the two-state "bypass" exactly 0 or 1, so that what a host reads
// back is what the processor does. Every other call goes to the framework unchanged.

#include <fst/aeffectx.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <cstring>

extern "C" AEffect* frameworkVSTPluginMain (audioMasterCallback);

namespace
{
// Hosts address parameters by index, so "bypass" stays the eighth.
constexpr int bypassIndex = 7;

// Each instance has its own effect, but the framework fills every one with the same two
// static functions (the instance is found through the effect), so one copy serves all
// instances and the audio thread reads it without a lookup; atomics, because hosts may
// create instances on several threads at once.
std::atomic<AEffectDispatcherProc> frameworkDispatcher { nullptr };
std::atomic<AEffectSetParameterProc> frameworkSetParameter { nullptr };

// Read as the framework reads a parameter's text; its range check lets NaN through.
bool readsAsNonFiniteNumber (const void* text)
{
    return ! std::isfinite (juce::String::fromUTF8 (static_cast<const char*> (text)).getFloatValue());
}

VstIntPtr dispatch (AEffect* effect, int opcode, int index, VstIntPtr value, void* const ptr, float opt)
{
    if (opcode == effCanDo && ptr != nullptr && std::strcmp (static_cast<const char*> (ptr), "bypass") == 0)
        return -1;

    if (opcode == effString2Parameter && ptr != nullptr && readsAsNonFiniteNumber (ptr))
        return 0;

    return frameworkDispatcher.load() (effect, opcode, index, value, ptr, opt);
}

void setParameter (AEffect* effect, int index, float value)
{
    if (! std::isfinite (value))
        return;

    if (index == bypassIndex)
        value = value >= 0.5f ? 1.0f : 0.0f;

    frameworkSetParameter.load() (effect, index, value);
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback host)
{
    auto* effect = frameworkVSTPluginMain (host);

    if (effect != nullptr)
    {
        frameworkDispatcher = effect->dispatcher;
        frameworkSetParameter = effect->setParameter;
        effect->dispatcher = dispatch;
        effect->setParameter = setParameter;
    }

    return effect;
}

// Older hosts look for "main", a name C++ reserves for the program; the label gives it.
extern "C" __attribute__ ((visibility ("default"))) AEffect* vst2LegacyMain (audioMasterCallback host) asm ("main");
extern "C" AEffect* vst2LegacyMain (audioMasterCallback host)
{
    return VSTPluginMain (host);
}
