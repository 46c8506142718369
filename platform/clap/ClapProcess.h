#pragma once

// Our declarations of the CLAP processing call: audio buffers, the event lists and
// the core events this plug-in reads and writes.

#include "ClapCore.h"

namespace clapabi
{

struct AudioBuffer
{
    float** data32;
    double** data64;
    std::uint32_t channelCount;
    std::uint32_t latency;
    std::uint64_t constantMask;
};

constexpr std::uint16_t coreEventSpace = 0;

enum EventType : std::uint16_t
{
    eventParamValue = 5,
    eventParamGestureBegin = 7,
    eventParamGestureEnd = 8,
};

enum EventFlags : std::uint32_t
{
    eventIsLive = 1u << 0,
    eventDontRecord = 1u << 1,
};

struct EventHeader
{
    std::uint32_t size; // of the whole event, header included
    std::uint32_t time; // frame offset inside the block
    std::uint16_t spaceId;
    std::uint16_t type;
    std::uint32_t flags;
};

struct ParamValueEvent
{
    EventHeader header;
    Id paramId;
    void* cookie;
    std::int32_t noteId; // -1 for all, as for the three below
    std::int16_t portIndex;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

struct ParamGestureEvent
{
    EventHeader header;
    Id paramId;
};

struct InputEvents
{
    void* context;
    std::uint32_t (*size) (const InputEvents*);
    const EventHeader* (*get) (const InputEvents*, std::uint32_t index);
};

struct OutputEvents
{
    void* context;
    bool (*tryPush) (const OutputEvents*, const EventHeader*);
};

struct Process
{
    std::int64_t steadyTime;
    std::uint32_t frameCount;
    const void* transport;
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    std::uint32_t audioInputCount;
    std::uint32_t audioOutputCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

static_assert (sizeof (AudioBuffer) == 32);
static_assert (sizeof (EventHeader) == 16);
static_assert (sizeof (ParamValueEvent) == 56);
static_assert (sizeof (ParamGestureEvent) == 20);
static_assert (sizeof (Process) == 64);

} // namespace clapabi
