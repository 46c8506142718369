#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Keys of the parameter state tree that only travel with the state.
namespace ZEL::IDs
{
static const juce::Identifier DEVICE_IP { "DEVICE_IP" };
static const juce::Identifier DEVICE_IP_LIST { "DEVICE_IP_LIST" };
}
