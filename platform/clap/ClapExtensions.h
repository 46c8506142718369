/*
 * Hand-written C layouts for the CLAP extensions this plug-in offers or asks its host for. Each
 * extension is a string id plus a table of function pointers. A plug-in table is returned from
 * getExtension, and a host table comes from the host's getExtension. Info structs are filled by
 * the plug-in into storage the host owns. Flag enums are bit masks combined with OR. The size
 * checks at the end tie each layout to its fixed binary form, so a field change shows up at
 * compile time.
 */
#pragma once

// Our declarations of the CLAP extensions this plug-in offers or asks its host for.
// Plug-in side tables are named after the extension, host side ones start with Host.

#include "ClapProcess.h"

namespace clapabi
{

//==============================================================================
constexpr const char* extAudioPorts = "clap.audio-ports";
constexpr const char* extAudioPortsConfig = "clap.audio-ports-config";
constexpr const char* portMono = "mono";
constexpr const char* portStereo = "stereo";

// Flag bits for AudioPortInfo::flags.
enum AudioPortFlags : std::uint32_t
{
    audioPortIsMain = 1u << 0,
};

struct AudioPortInfo
{
    // Port id, which inPlacePair refers to.
    Id id;
    char name[nameSize];
    std::uint32_t flags;
    std::uint32_t channelCount;
    // One of the port-type strings such as portMono or portStereo.
    const char* portType;
    // Id of a port whose buffer this port can share when processing in place.
    Id inPlacePair;
};

struct AudioPorts
{
    std::uint32_t (*count) (const Plugin*, bool isInput);
    bool (*get) (const Plugin*, std::uint32_t index, bool isInput, AudioPortInfo*);
};

// One selectable port layout, picked through AudioPortsConfigs::select by its id.
struct AudioPortsConfig
{
    Id id;
    char name[nameSize];
    std::uint32_t inputPortCount;
    std::uint32_t outputPortCount;
    bool hasMainInput;
    std::uint32_t mainInputChannelCount;
    const char* mainInputPortType;
    bool hasMainOutput;
    std::uint32_t mainOutputChannelCount;
    const char* mainOutputPortType;
};

struct AudioPortsConfigs
{
    std::uint32_t (*count) (const Plugin*);
    bool (*get) (const Plugin*, std::uint32_t index, AudioPortsConfig*);
    bool (*select) (const Plugin*, Id configId);
};

//==============================================================================
constexpr const char* extParams = "clap.params";

// Bits for ParamInfo::flags; the bits in between are not named here.
enum ParamFlags : std::uint32_t
{
    paramIsStepped = 1u << 0,
    paramIsBypass = 1u << 4,
    paramIsAutomatable = 1u << 5,
};

// Bits passed to HostParams::rescan to say which parameter data the host must reload.
enum ParamRescanFlags : std::uint32_t
{
    paramRescanValues = 1u << 0,
    paramRescanText = 1u << 1,
    paramRescanInfo = 1u << 2,
    paramRescanAll = 1u << 3,
};

struct ParamInfo
{
    Id id;
    std::uint32_t flags;
    // Opaque pointer the plug-in gives the host along with the parameter.
    void* cookie;
    char name[nameSize];
    char module[pathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

struct Params
{
    std::uint32_t (*count) (const Plugin*);
    bool (*getInfo) (const Plugin*, std::uint32_t index, ParamInfo*);
    bool (*getValue) (const Plugin*, Id, double* value);
    // Writes the text into a buffer the caller owns, of capacity bytes.
    bool (*valueToText) (const Plugin*, Id, double value, char* text, std::uint32_t capacity);
    bool (*textToValue) (const Plugin*, Id, const char* text, double* value);
    // Takes host events and sends plug-in edits outside process().
    void (*flush) (const Plugin*, const InputEvents*, const OutputEvents*);
};

struct HostParams
{
    void (*rescan) (const Host*, std::uint32_t flags);
    void (*clear) (const Host*, Id, std::uint32_t flags);
    // Asks the host to call Params::flush.
    void (*requestFlush) (const Host*);
};

//==============================================================================
constexpr const char* extState = "clap.state";

// read and write return the byte count moved, 0 at the end of the stream, -1 on error
struct InputStream
{
    // Opaque pointer owned by whoever made the stream; read only passes it back.
    void* context;
    std::int64_t (*read) (const InputStream*, void* buffer, std::uint64_t size);
};

struct OutputStream
{
    void* context;
    std::int64_t (*write) (const OutputStream*, const void* buffer, std::uint64_t size);
};

struct State
{
    bool (*save) (const Plugin*, const OutputStream*);
    bool (*load) (const Plugin*, const InputStream*);
};

//==============================================================================
constexpr const char* extLatency = "clap.latency";
constexpr const char* extTail = "clap.tail";

struct Latency
{
    std::uint32_t (*get) (const Plugin*);
};

struct Tail
{
    std::uint32_t (*get) (const Plugin*);
};

//==============================================================================
constexpr const char* extGui = "clap.gui";
constexpr const char* windowApiX11 = "x11";

struct Window
{
    const char* api;
    // Only the member named by api holds a value; ClapEditorHost checks for the X11 api before it
    // reads x11.
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* pointer;
    };
};

struct GuiResizeHints
{
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    // Width-to-height ratio as a pair of whole numbers; only used when preserveAspectRatio is set.
    std::uint32_t aspectRatioWidth;
    std::uint32_t aspectRatioHeight;
};

struct Gui
{
    bool (*isApiSupported) (const Plugin*, const char* api, bool isFloating);
    bool (*getPreferredApi) (const Plugin*, const char** api, bool* isFloating);
    // Creates the window but does not show it; setParent then embeds it.
    bool (*create) (const Plugin*, const char* api, bool isFloating);
    void (*destroy) (const Plugin*);
    bool (*setScale) (const Plugin*, double scale);
    bool (*getSize) (const Plugin*, std::uint32_t* width, std::uint32_t* height);
    bool (*canResize) (const Plugin*);
    bool (*getResizeHints) (const Plugin*, GuiResizeHints*);
    // The host offers a size through two pointers, and the plug-in writes back the nearest size it
    // accepts.
    bool (*adjustSize) (const Plugin*, std::uint32_t* width, std::uint32_t* height);
    bool (*setSize) (const Plugin*, std::uint32_t width, std::uint32_t height);
    bool (*setParent) (const Plugin*, const Window*);
    bool (*setTransient) (const Plugin*, const Window*);
    void (*suggestTitle) (const Plugin*, const char* title);
    bool (*show) (const Plugin*);
    bool (*hide) (const Plugin*);
};

struct HostGui
{
    void (*resizeHintsChanged) (const Host*);
    // The plug-in asks the host for a new window size; the result is a bool, and the host may
    // refuse.
    bool (*requestResize) (const Host*, std::uint32_t width, std::uint32_t height);
    bool (*requestShow) (const Host*);
    bool (*requestHide) (const Host*);
    void (*closed) (const Host*, bool wasDestroyed);
};

//==============================================================================
constexpr const char* extTimerSupport = "clap.timer-support";
constexpr const char* extPosixFdSupport = "clap.posix-fd-support";

// Bits for registerFd and onFd; ClapEventLoop registers fdRead | fdError.
enum PosixFdFlags : std::uint32_t
{
    fdRead = 1u << 0,
    fdWrite = 1u << 1,
    fdError = 1u << 2,
};

struct TimerSupport
{
    void (*onTimer) (const Plugin*, Id timerId);
};

struct HostTimerSupport
{
    // On success the host writes the new timer's id through timerId.
    bool (*registerTimer) (const Host*, std::uint32_t periodMs, Id* timerId);
    bool (*unregisterTimer) (const Host*, Id timerId);
};

struct PosixFdSupport
{
    void (*onFd) (const Plugin*, int fd, std::uint32_t flags);
};

struct HostPosixFdSupport
{
    bool (*registerFd) (const Host*, int fd, std::uint32_t flags);
    bool (*modifyFd) (const Host*, int fd, std::uint32_t flags);
    bool (*unregisterFd) (const Host*, int fd);
};

// These structs cross the host boundary by pointer, so their sizes are fixed here and any change
// to field types or order fails the build.
static_assert (sizeof (AudioPortInfo) == 288);
static_assert (sizeof (AudioPortsConfig) == 304);
static_assert (sizeof (ParamInfo) == 1320);
// The api pointer plus one pointer-sized handle in the union.
static_assert (sizeof (Window) == 16);
static_assert (sizeof (GuiResizeHints) == 12);
// Exactly 15 function pointers and nothing else, one for each entry of Gui.
static_assert (sizeof (Gui) == 15 * sizeof (void*));

} // namespace clapabi
