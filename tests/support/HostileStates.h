#pragma once

#include <cstdint>
#include <string>
#include <vector>

// State texts that crash, hang, stall or poison this JUCE's XML reader, ValueTree::fromXml
// or the parameters when they are handed over unchecked, or that would not read back
// once saved. Each one must be refused whole, or (valuesOnly) load without changing any
// parameter, since it names only values that are not finite numbers or whose text the
// framework's number reader cannot read safely.
struct HostileState
{
    const char* what;
    std::string text;
    bool valuesOnly = false;
};

std::vector<HostileState> hostileStates();

// States under 1 MiB that the framework reads and writes in quadratic time: many
// attributes on the root or on one PARAM (its look-ups are linear), or one attribute
// value of many character references (it grows by an exact-size copy per reference).
std::string stateWithAttributes (int count, bool onParam);
std::string stateWithReferences (int count);

// A state near every bound the check holds states to at once: a preset name of 4000
// references, a long plain value, 54 elements of 32 attributes (with the PARAMs, the
// root and the DEVICE_IP_LIST a preset load adds: 64) and long text.
std::string costliestAcceptedState();

// The text wrapped as a host-state blob: magic, length, text, one zero byte.
std::vector<std::uint8_t> hostStateBlob (const std::string& text);
