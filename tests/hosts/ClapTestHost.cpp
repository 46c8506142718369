/*
 * Loads a plug-in library and acts as its host, so tests can drive the plug-in through the C
 * interface alone. ClapLibrary opens the library and its entry. ClapTestHost hands the plug-in a
 * host table of static callbacks that reach the test host through hostData and record timers,
 * descriptors and requests. pump and pumpUntil then run that recorded work the way a host's main
 * loop would. EventList and the two memory streams stand in for the event queues and state streams
 * that process and state calls need.
 */
#include "ClapTestHost.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <utility>

ClapLibrary::ClapLibrary (const std::string& path)
{
    // RTLD_NOW resolves every symbol here, so a library with a missing symbol fails to load at
    // once rather than partway through a test.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        return;

    auto* found = static_cast<const clapabi::PluginEntry*> (dlsym (handle, "clap_entry"));

    // On any failure entry stays null, so isLoaded is false and the destructor skips deinit but
    // still closes the handle.
    if (found == nullptr || ! clapabi::isCompatible (found->version) || ! found->init (path.c_str()))
        return;

    entry = found;
    // The factory may be null; createPlugin checks for that before using it.
    factory = static_cast<const clapabi::PluginFactory*> (entry->getFactory (clapabi::pluginFactoryId));
}

ClapLibrary::~ClapLibrary()
{
    // deinit must run before dlclose, because the entry's code lives in the library.
    if (entry != nullptr)
        entry->deinit();

    if (handle != nullptr)
        dlclose (handle);
}

//==============================================================================
ClapTestHost::ClapTestHost()
{
    // Zeroing the table first leaves any callback not set below null.
    host = {};
    host.version = clapabi::interfaceVersion;
    // The plug-in keeps &host and finds this object through hostData, so the test host must stay
    // at this address while a plug-in uses it.
    host.hostData = this;
    host.name = "nebelgrund-test-host";
    host.vendor = host.url = "";
    host.versionText = "1.0";
    host.getExtension = [] (const clapabi::Host* h, const char* id) -> const void*
    {
        auto& self = from (h);

        // The returned pointers are members of this object; an unknown id gives null, which
        // reports the extension as unsupported.
        if (std::strcmp (id, clapabi::extParams) == 0)
            return &self.params;
        if (std::strcmp (id, clapabi::extGui) == 0)
            return &self.gui;
        if (std::strcmp (id, clapabi::extTimerSupport) == 0)
            return &self.timerSupport;
        if (std::strcmp (id, clapabi::extPosixFdSupport) == 0)
            return &self.fdSupport;

        return nullptr;
    };
    host.requestRestart = [] (const clapabi::Host*) {};
    host.requestProcess = [] (const clapabi::Host*) {};
    // This only raises a flag; the next pump calls onMainThread.
    host.requestCallback = [] (const clapabi::Host* h) { from (h).callbackRequested = true; };

    params.rescan = [] (const clapabi::Host* h, std::uint32_t flags)
    {
        // Rescans without the values flag are ignored.
        if ((flags & clapabi::paramRescanValues) != 0)
            ++from (h).valueRescans;
    };
    params.clear = [] (const clapabi::Host*, clapabi::Id, std::uint32_t) {};
    params.requestFlush = [] (const clapabi::Host* h) { ++from (h).flushRequests; };

    gui.resizeHintsChanged = [] (const clapabi::Host*) {};
    gui.requestResize = [] (const clapabi::Host* h, std::uint32_t, std::uint32_t)
    {
        ++from (h).resizeRequests;
        return true;
    };
    gui.requestShow = gui.requestHide = [] (const clapabi::Host*) { return false; };
    gui.closed = [] (const clapabi::Host*, bool) {};

    timerSupport.registerTimer = [] (const clapabi::Host* h, std::uint32_t periodMs, clapabi::Id* id)
    {
        auto& self = from (h);
        // Counts registrations made inside plug-in init, since createPlugin sets initialising only
        // around that call.
        self.registrationsDuringInit += self.initialising ? 1 : 0;
        *id = self.nextTimerId++;
        self.timers.push_back ({ *id, periodMs });
        return true;
    };
    timerSupport.unregisterTimer = [] (const clapabi::Host* h, clapabi::Id id)
    {
        auto& registered = from (h).timers;
        const auto before = registered.size();
        // Returns true only if a timer with that id existed.
        registered.erase (std::remove_if (registered.begin(), registered.end(), [id] (auto& t) { return t.id == id; }),
                          registered.end());
        return registered.size() != before;
    };

    fdSupport.registerFd = [] (const clapabi::Host* h, int fd, std::uint32_t)
    {
        auto& self = from (h);
        self.registrationsDuringInit += self.initialising ? 1 : 0;

        // A descriptor registered twice is refused and not stored again, though a call made during
        // init is still counted.
        if (std::find (self.fds.begin(), self.fds.end(), fd) != self.fds.end())
            return false;

        self.fds.push_back (fd);
        return true;
    };
    fdSupport.modifyFd = [] (const clapabi::Host*, int, std::uint32_t) { return true; };
    fdSupport.unregisterFd = [] (const clapabi::Host* h, int fd)
    {
        auto& registered = from (h).fds;
        const auto it = std::find (registered.begin(), registered.end(), fd);

        if (it == registered.end())
            return false;

        registered.erase (it);
        return true;
    };
}

const clapabi::Plugin* ClapTestHost::createPlugin (const ClapLibrary& library, const char* pluginId)
{
    if (library.getFactory() == nullptr)
        return nullptr;

    auto* plugin = library.getFactory()->createPlugin (library.getFactory(), &host, pluginId);

    if (plugin == nullptr)
        return nullptr;

    initialising = true;
    const auto ok = plugin->init (plugin);
    initialising = false;

    if (! ok)
    {
        // A plug-in whose init fails is destroyed here, so the caller gets null and owns nothing.
        plugin->destroy (plugin);
        return nullptr;
    }

    return plugin;
}

void ClapTestHost::pump (const clapabi::Plugin* plugin, int rounds)
{
    // Either pointer may be null; each is used only while timers or descriptors are registered.
    auto* timer = extension<clapabi::TimerSupport> (plugin, clapabi::extTimerSupport);
    auto* fd = extension<clapabi::PosixFdSupport> (plugin, clapabi::extPosixFdSupport);

    for (int round = 0; round < rounds; ++round)
    {
        // The flag is cleared before the call, so a request made inside onMainThread waits for the
        // next round.
        if (std::exchange (callbackRequested, false))
            plugin->onMainThread (plugin);

        // Loops over a copy, because onTimer may register or remove timers. Every timer fires each
        // round, whatever its period.
        for (auto t : std::vector<Timer> (timers))
            timer->onTimer (plugin, t.id);

        for (auto descriptor : std::vector<int> (fds))
        {
            pollfd p { descriptor, POLLIN, 0 };

            // A zero timeout only checks readiness; onFd runs just for readable descriptors.
            if (poll (&p, 1, 0) > 0 && (p.revents & POLLIN) != 0)
                fd->onFd (plugin, descriptor, clapabi::fdRead);
        }
    }
}

bool ClapTestHost::pumpUntil (const clapabi::Plugin* plugin, const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        pump (plugin);

        if (done())
            return true;

        // Checked after done(), so even a zero timeout gets one pump and one check.
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::vector<pollfd> waiting;

        for (auto descriptor : fds)
            waiting.push_back ({ descriptor, POLLIN, 0 });

        // Waits at most 10 ms, less once a descriptor turns readable; with none registered it just
        // sleeps.
        poll (waiting.data(), waiting.size(), 10);
    }
}

//==============================================================================
EventList::EventList()
{
    in.context = out.context = this;
    in.size = [] (const clapabi::InputEvents* list)
    {
        return (std::uint32_t) static_cast<EventList*> (list->context)->events.size();
    };
    in.get = [] (const clapabi::InputEvents* list, std::uint32_t index)
    {
        auto& stored = static_cast<EventList*> (list->context)->events;
        // An index past the end gives null.
        return index < stored.size() ? reinterpret_cast<const clapabi::EventHeader*> (stored[index].data()) : nullptr;
    };
    out.tryPush = [] (const clapabi::OutputEvents* list, const clapabi::EventHeader* header)
    {
        auto* bytes = reinterpret_cast<const std::uint8_t*> (header);
        // Copies header->size bytes, so the whole event is stored, not just its header.
        static_cast<EventList*> (list->context)->events.emplace_back (bytes, bytes + header->size);
        return true;
    };
}

void EventList::addValue (clapabi::Id paramId, double value, std::uint32_t time)
{
    clapabi::ParamValueEvent event {};
    event.header = { sizeof (event), time, clapabi::coreEventSpace, clapabi::eventParamValue, 0 };
    event.paramId = paramId;
    // -1 in the note, port, channel and key fields matches any of them.
    event.noteId = -1;
    event.portIndex = event.channel = event.key = -1;
    event.value = value;

    auto* bytes = reinterpret_cast<const std::uint8_t*> (&event);
    events.emplace_back (bytes, bytes + sizeof (event));
}

MemoryOutStream::MemoryOutStream()
{
    stream.context = this;
    stream.write = [] (const clapabi::OutputStream* s, const void* data, std::uint64_t size) -> std::int64_t
    {
        auto& written = static_cast<MemoryOutStream*> (s->context)->bytes;
        auto* from = static_cast<const std::uint8_t*> (data);
        // Caps each write at 5000 bytes, so a 12000-byte state takes writes of 5000, 5000 and
        // 2000, and the plug-in must loop.
        const auto n = std::min<std::uint64_t> (size, 5000); // partial writes, as some hosts do
        written.insert (written.end(), from, from + n);
        return (std::int64_t) n;
    };
}

MemoryInStream::MemoryInStream (std::vector<std::uint8_t> data, std::size_t chunkSize, std::size_t failAt)
    : bytes (std::move (data)), chunk (chunkSize), failPosition (failAt)
{
    stream.context = this;
    stream.read = [] (const clapabi::InputStream* s, void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& self = *static_cast<MemoryInStream*> (s->context);

        // Once position reaches failAt every read fails; the default SIZE_MAX is never reached.
        if (self.position >= self.failPosition)
            return -1;

        // Takes the least of the request, the chunk and what is left: 20 bytes with chunk 7 read
        // as 7, 7, 6, then 0 at the end.
        const auto n = std::min<std::size_t> ({ (std::size_t) size, self.chunk, self.bytes.size() - self.position });
        std::memcpy (buffer, self.bytes.data() + self.position, n);
        self.position += n;
        return (std::int64_t) n;
    };
}
