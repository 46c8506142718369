#pragma once

#include "ClapExtensions.h"

// The host state: save hands the host the processor's state bytes unchanged; load
// gathers the host's whole stream first, then gives it to the processor and answers
// whether the processor took it.
namespace ClapState
{
extern const clapabi::State extension;
} // namespace ClapState
