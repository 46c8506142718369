#pragma once

#include "ClapExtensions.h"

// One main input and one main output port, processed in place, with the channel
// count of the processor's current layout; the host may pick stereo or mono among
// the layouts the processor accepts.
namespace ClapAudioPorts
{
extern const clapabi::AudioPorts extension;
extern const clapabi::AudioPortsConfigs configExtension;
} // namespace ClapAudioPorts
