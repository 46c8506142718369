// The built CLAP plug-in, loaded with dlopen and driven through its C interface only;
// its audio and state are compared with nebelgrund-render for the same settings.

#include "ClapTestHost.h"
#include "HostileStates.h"
#include "ScopedEnvironmentVariable.h"
#include "SilentListener.h"
#include "XDisplay.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
// Exercises the loaded plug-in's factory, extensions, audio, parameters, state and X11 window, and
// checks each against what the render tool produces or against fixed expectations. PluginInstance
// owns the library, a test host and one plug-in for the length of a test. processThroughPlugin
// splits interleaved audio into per-channel blocks, sends the Change events due in each block and
// interleaves the output again. saveState, parameterValues and flushValue read and write through
// the state and params extensions. Window tests pump the host so the plug-in's timers and
// descriptors run, and collect what the plug-in sends as SentEvent records. Every processing test
// activates and starts processing before process is called, then stops and deactivates afterwards.
// parameterIds holds the eight ids in the order the params extension must list them.
const char* const parameterIds[] { "input", "pre-delay", "size", "density", "decay", "mix", "output", "bypass" };

// Parameter ids on the CLAP side are the JUCE string hash of the text id, cast to the ABI id type,
// so tests can address a parameter without asking the plug-in for its info.
clapabi::Id idOf (const char* parameterId)
{
    return (clapabi::Id) juce::String (parameterId).hashCode();
}

// The members are initialised in declaration order: library, then host, then plugin. The
// constructor's initialiser can therefore pass both of them to createPlugin. The destructor
// destroys the plug-in before the host and library members are torn down.
struct PluginInstance
{
    PluginInstance() : plugin (host.createPlugin (library)) {}

    ~PluginInstance()
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
    }

    // Looks an extension up by its CLAP id, adding a test failure naming the id when the plug-in
    // does not offer it.
    template <typename Extension>
    const Extension& ext (const char* id) const
    {
        auto* found = ClapTestHost::extension<Extension> (plugin, id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    // Declared first so the shared library is loaded before the host creates the plug-in and is
    // unloaded only after the plug-in is gone.
    ClapLibrary library { NEBELGRUND_CLAP_PATH };
    ClapTestHost host;
    // Null when createPlugin failed. Tests check this before using it, and the destructor skips
    // destroy in that case.
    const clapabi::Plugin* plugin;
};

using Samples = std::vector<float>;

// The fixed seed makes every call with the same sizes return the same samples. Only the first
// eighth of the frames carry noise in [-0.25, 0.25); the rest stay silent so the reverb tail
// shows. For example, 24000 frames give 3000 noisy frames.
Samples testSignal (int frames, int channels)
{
    juce::Random random (1234);
    Samples interleaved ((size_t) (frames * channels), 0.0f);

    for (int i = 0; i < frames / 8; ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) (i * channels + ch)] = random.nextFloat() * 0.5f - 0.25f;

    return interleaved;
}

// Raw native-endian 32-bit floats with no header, the format the render tool is given and read
// back in.
void writeSamples (const juce::File& file, const Samples& samples)
{
    file.replaceWithData (samples.data(), samples.size() * sizeof (float));
}

// The sample count is the byte count divided by four, rounded down. Trailing bytes that make up no
// whole float are dropped.
Samples readSamples (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    Samples samples (bytes.getSize() / sizeof (float));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

// Runs nebelgrund-render and returns its output samples.
Samples render (const Samples& input, juce::StringArray options, const juce::File& folder)
{
    // Every call reuses the same two file names in the folder, so each render overwrites the
    // previous one's files.
    const auto in = folder.getChildFile ("in.f32");
    const auto out = folder.getChildFile ("out.f32");
    writeSamples (in, input);

    // The tool path goes in front as the program to run, and the input and output paths go after
    // all the options.
    options.insert (0, NEBELGRUND_RENDER_PATH);
    options.add (in.getFullPathName());
    options.add (out.getFullPathName());

    juce::ChildProcess process;
    EXPECT_TRUE (process.start (options, juce::ChildProcess::wantStdErr)) << options.joinIntoString (" ");
    const auto errors = process.readAllProcessOutput();
    // The tool's stderr is attached to the failure message so a crash or bad option shows why.
    EXPECT_EQ (process.getExitCode(), 0u) << errors;
    return readSamples (out);
}

// A parameter change to send in the block with this zero-based index, as a normalised 0..1 value.
struct Change
{
    int block;
    const char* id;
    double normalisedValue;
};

// Processes interleaved audio through the plug-in in blocks, in place or not.
Samples processThroughPlugin (const clapabi::Plugin* plugin, const Samples& input, int channels, int blockSize,
                              bool inPlace, const std::vector<Change>& changes = {})
{
    // Buffers are sized once to blockSize and reused. For in-place processing the output pointers
    // alias the input buffers, so the plug-in overwrites what it reads.
    const auto frames = (int) input.size() / channels;
    Samples output (input.size());
    std::vector<Samples> inBuffers ((size_t) channels, Samples ((size_t) blockSize)),
                         outBuffers ((size_t) channels, Samples ((size_t) blockSize));
    std::vector<float*> inPointers, outPointers;

    for (int ch = 0; ch < channels; ++ch)
    {
        inPointers.push_back (inBuffers[(size_t) ch].data());
        outPointers.push_back (inPlace ? inBuffers[(size_t) ch].data() : outBuffers[(size_t) ch].data());
    }

    clapabi::AudioBuffer inBuffer { inPointers.data(), nullptr, (std::uint32_t) channels, 0, 0 };
    clapabi::AudioBuffer outBuffer { outPointers.data(), nullptr, (std::uint32_t) channels, 0, 0 };

    // The last block may be short. For example, 24000 frames in 512-frame blocks give 46 full
    // blocks and one of 448 frames.
    for (int start = 0, block = 0; start < frames; start += blockSize, ++block)
    {
        const auto n = std::min (blockSize, frames - start);

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                inBuffers[(size_t) ch][(size_t) i] = input[(size_t) ((start + i) * channels + ch)];

        EventList in, out;

        // Every change whose block matches is queued for this block. Changes naming a block past
        // the end of the input are never sent.
        for (auto& change : changes)
            if (change.block == block)
                in.addValue (idOf (change.id), change.normalisedValue);

        // The steady time is -1 and there is no transport. There is one input and one output
        // buffer, plus the block's event lists.
        const clapabi::Process process { -1, (std::uint32_t) n, nullptr, &inBuffer, &outBuffer, 1, 1, in.input(), out.output() };
        EXPECT_EQ (plugin->process (plugin, &process), clapabi::processContinue);

        // Output is read through outPointers, which point at the input buffers when processing in
        // place, so both modes are read the same way.
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                output[(size_t) ((start + i) * channels + ch)] = outPointers[(size_t) ch][i];
    }

    return output;
}

// Reports a size mismatch as a failure, then compares only the common length and returns the
// largest absolute sample difference.
float maxDifference (const Samples& a, const Samples& b)
{
    EXPECT_EQ (a.size(), b.size());
    float worst = 0.0f;

    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));

    return worst;
}

// Returns whatever bytes the plug-in wrote, even when save reports failure.
std::vector<std::uint8_t> saveState (const PluginInstance& instance)
{
    MemoryOutStream stream;
    EXPECT_TRUE (instance.ext<clapabi::State> (clapabi::extState).save (instance.plugin, stream.get()));
    return stream.bytes;
}

// Values come back in parameterIds order. A parameter whose getValue fails is recorded as -1.0,
// alongside the failure.
std::vector<double> parameterValues (const PluginInstance& instance)
{
    auto& params = instance.ext<clapabi::Params> (clapabi::extParams);
    std::vector<double> values;

    for (auto* id : parameterIds)
    {
        double value = -1.0;
        EXPECT_TRUE (params.getValue (instance.plugin, idOf (id), &value)) << id;
        values.push_back (value);
    }

    return values;
}

// One event the plug-in sent the host, reduced to what the host acts on.
struct SentEvent
{
    char kind; // 'B' gesture begin, 'V' value, 'E' gesture end, '?' anything else
    clapabi::Id id;
    double value;
};

// Each stored event is read through its common header first. Only core-space value and gesture
// events keep their id and value. Any other event becomes '?' with id 0, which the gesture checks
// then reject.
void appendSent (const EventList& list, std::vector<SentEvent>& sent)
{
    for (auto& bytes : list.events)
    {
        const auto& header = *reinterpret_cast<const clapabi::EventHeader*> (bytes.data());
        const auto& gesture = *reinterpret_cast<const clapabi::ParamGestureEvent*> (bytes.data());

        if (header.spaceId == clapabi::coreEventSpace && header.type == clapabi::eventParamValue)
        {
            const auto& event = *reinterpret_cast<const clapabi::ParamValueEvent*> (bytes.data());
            sent.push_back ({ 'V', event.paramId, event.value });
        }
        else if (header.spaceId == clapabi::coreEventSpace && header.type == clapabi::eventParamGestureBegin)
            sent.push_back ({ 'B', gesture.paramId, 0.0 });
        else if (header.spaceId == clapabi::coreEventSpace && header.type == clapabi::eventParamGestureEnd)
            sent.push_back ({ 'E', gesture.paramId, 0.0 });
        else
            sent.push_back ({ '?', 0, 0.0 });
    }
}

// One block of stereo silence; returns what the plug-in sent the host in it.
EventList processSilentBlock (const clapabi::Plugin* plugin)
{
    // The same zeroed stereo buffer is both input and output, so the block is processed in place.
    // Its audio is of no interest; it only gives the plug-in a process call in which to send its
    // queued events.
    constexpr std::uint32_t frames = 64;
    std::array<float, frames> left {}, right {};
    float* channels[] { left.data(), right.data() };
    clapabi::AudioBuffer buffer { channels, nullptr, 2, 0, 0 };
    EventList in, out;
    const clapabi::Process process { -1, frames, nullptr, &buffer, &buffer, 1, 1, in.input(), out.output() };
    EXPECT_EQ (plugin->process (plugin, &process), clapabi::processContinue);
    return out;
}

// Embeds the plug-in's window at scale 1 in the host's parent window and waits until it
// shows; gives its position on the screen, or nothing when it never showed.
std::optional<std::pair<int, int>> showEmbeddedWindow (PluginInstance& instance, const XParentWindow& parent)
{
    auto* plugin = instance.plugin;
    auto& gui = instance.ext<clapabi::Gui> (clapabi::extGui);

    // Any refused step returns nothing, so a caller sees one failure for the whole embed.
    if (! gui.create (plugin, clapabi::windowApiX11, false) || ! gui.setScale (plugin, 1.0))
        return {};

    clapabi::Window window {};
    window.api = clapabi::windowApiX11;
    window.x11 = parent.id();

    if (! gui.setParent (plugin, &window) || ! gui.show (plugin))
        return {};

    std::pair<int, int> origin;
    // Pumps the host until the parent has exactly one viewable child. origin keeps the last
    // position seen, which is the shown window's once the predicate holds.
    const auto shown = instance.host.pumpUntil (plugin, [&]
    {
        const auto children = parent.viewableChildPositions();
        origin = children.empty() ? origin : children.front();
        return children.size() == 1;
    });

    return shown ? std::optional (origin) : std::nullopt;
}

// The TemporaryFile only supplies a unique path. SetUp makes a directory there for the render
// tool's files, and TearDown removes it with its contents.
class ClapPluginTest : public ::testing::Test
{
protected:
    juce::TemporaryFile scratch;
    juce::File folder = scratch.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

//==============================================================================
TEST (ClapEntry, InitialisesAndDescribesOnePlugin)
{
    ClapLibrary library (NEBELGRUND_CLAP_PATH);
    ASSERT_TRUE (library.isLoaded());
    ASSERT_NE (library.getFactory(), nullptr);
    // An unknown factory id must give null rather than the plug-in factory.
    EXPECT_EQ (library.getEntry()->getFactory ("clap.no-such-factory"), nullptr);

    auto* factory = library.getFactory();
    ASSERT_EQ (factory->getPluginCount (factory), 1u);
    // Index 1 is one past the only plug-in, so no descriptor may be returned for it.
    EXPECT_EQ (factory->getPluginDescriptor (factory, 1), nullptr);

    auto* d = factory->getPluginDescriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clapabi::isCompatible (d->version));
    EXPECT_STREQ (d->id, "com.orbenwald.nebelgrund");
    EXPECT_STREQ (d->name, "Nebelgrund");
    EXPECT_STREQ (d->vendor, "Orbenwald");
    EXPECT_STREQ (d->versionText, "1.2.5");
    ASSERT_NE (d->features, nullptr);
    EXPECT_STREQ (d->features[0], "audio-effect");
    // The feature list is null-terminated, with exactly one entry before the terminator.
    EXPECT_EQ (d->features[1], nullptr);

    ClapTestHost host;
    // Creating by an id the factory does not know must fail instead of returning the one plug-in.
    EXPECT_EQ (host.createPlugin (library, "com.orbenwald.other"), nullptr);
}

TEST (ClapInstance, OffersItsExtensionsAndRegistersTimersOnlyAfterInit)
{
    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);

    for (auto* id : { clapabi::extAudioPorts, clapabi::extAudioPortsConfig, clapabi::extParams, clapabi::extState,
                      clapabi::extLatency, clapabi::extTail, clapabi::extGui, clapabi::extTimerSupport,
                      clapabi::extPosixFdSupport })
        EXPECT_NE (instance.plugin->getExtension (instance.plugin, id), nullptr) << id;

    EXPECT_EQ (instance.plugin->getExtension (instance.plugin, "clap.no-such-extension"), nullptr);
    // Latency is read before activation and tail after it; both are expected to be zero.
    EXPECT_EQ (instance.ext<clapabi::Latency> (clapabi::extLatency).get (instance.plugin), 0u);

    ASSERT_TRUE (instance.plugin->activate (instance.plugin, 48000.0, 1, 512));
    EXPECT_EQ (instance.ext<clapabi::Tail> (clapabi::extTail).get (instance.plugin), 0u);
    instance.plugin->deactivate (instance.plugin);

    // No timer or descriptor may be registered during init. Only after the host has been pumped
    // once must one timer and at least one descriptor exist.
    EXPECT_EQ (instance.host.registrationsDuringInit, 0);
    instance.host.pump (instance.plugin);
    EXPECT_EQ (instance.host.timers.size(), 1u);
    EXPECT_FALSE (instance.host.fds.empty());
}

TEST (ClapInstance, HasOneStereoPortPairProcessedInPlaceAndOffersMono)
{
    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    auto& ports = instance.ext<clapabi::AudioPorts> (clapabi::extAudioPorts);

    for (bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (ports.count (instance.plugin, isInput), 1u);
        clapabi::AudioPortInfo info {};
        ASSERT_TRUE (ports.get (instance.plugin, 0, isInput, &info));
        EXPECT_EQ (info.channelCount, 2u);
        EXPECT_STREQ (info.portType, clapabi::portStereo);
        EXPECT_NE (info.flags & clapabi::audioPortIsMain, 0u);
        // An in-place pair equal to the port's own id pairs input port 0 with output port 0 for
        // in-place processing.
        EXPECT_EQ (info.inPlacePair, info.id);
        EXPECT_FALSE (ports.get (instance.plugin, 1, isInput, &info));
    }

    auto& configs = instance.ext<clapabi::AudioPortsConfigs> (clapabi::extAudioPortsConfig);
    // Configuration index 0 is the stereo layout and index 1 the mono layout. Selecting mono
    // changes the main output port to one channel.
    ASSERT_EQ (configs.count (instance.plugin), 2u);
    clapabi::AudioPortsConfig mono {};
    ASSERT_TRUE (configs.get (instance.plugin, 1, &mono));
    EXPECT_EQ (mono.mainInputChannelCount, 1u);
    EXPECT_EQ (mono.mainOutputChannelCount, 1u);
    ASSERT_TRUE (configs.select (instance.plugin, mono.id));

    clapabi::AudioPortInfo info {};
    ASSERT_TRUE (ports.get (instance.plugin, 0, false, &info));
    EXPECT_EQ (info.channelCount, 1u);
    EXPECT_STREQ (info.portType, clapabi::portMono);

    ASSERT_TRUE (instance.plugin->activate (instance.plugin, 48000.0, 1, 512));
    // Layout changes are refused while active, even back to the stereo configuration.
    EXPECT_FALSE (configs.select (instance.plugin, 0)) << "no layout change while active";
    instance.plugin->deactivate (instance.plugin);
}

TEST_F (ClapPluginTest, ProcessesLikeTheRenderToolAtEveryRateInAndOutOfPlace)
{
    struct Case
    {
        double rate;
        int channels;
        bool inPlace;
    };

    for (auto c : { Case { 44100.0, 2, true }, Case { 48000.0, 2, false }, Case { 96000.0, 2, true },
                    Case { 96000.0, 2, false }, Case { 48000.0, 1, true } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " ch, "
                      + (c.inPlace ? "in place" : "out of place"));
        // Half a second of audio at each rate, for example 22050 frames at 44100 Hz. The tool and
        // the plug-in both use 512-frame blocks so the outputs can agree within 1e-6.
        const auto input = testSignal ((int) c.rate / 2, c.channels);
        const auto expected = render (input, { "--rate", juce::String ((int) c.rate), "--block", "512",
                                               "--channels", juce::String (c.channels) }, folder);

        PluginInstance instance;
        ASSERT_NE (instance.plugin, nullptr);

        // The mono configuration has to be chosen before activate, because select is refused once
        // active.
        if (c.channels == 1)
        {
            ASSERT_TRUE (instance.ext<clapabi::AudioPortsConfigs> (clapabi::extAudioPortsConfig).select (instance.plugin, 1));
        }

        ASSERT_TRUE (instance.plugin->activate (instance.plugin, c.rate, 1, 512));
        ASSERT_TRUE (instance.plugin->startProcessing (instance.plugin));
        const auto output = processThroughPlugin (instance.plugin, input, c.channels, 512, c.inPlace);
        instance.plugin->stopProcessing (instance.plugin);
        instance.plugin->deactivate (instance.plugin);

        EXPECT_LE (maxDifference (output, expected), 1.0e-6f);
        // Guards against a pass-through plug-in agreeing with a pass-through tool.
        EXPECT_GT (maxDifference (output, input), 1.0e-3f) << "the reverb must change the signal";
    }
}

TEST_F (ClapPluginTest, ParameterEventsChangeTheOutputAsTheyDoInTheRenderTool)
{
    const auto input = testSignal (24000, 2);
    // The tool takes plain values at block indices: size becomes 0.5 at block 10 and mix 0.25 at
    // block 20.
    const auto expected = render (input, { "--at", "10:size=0.5", "--at", "20:mix=0.25" }, folder);

    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.plugin->activate (instance.plugin, 48000.0, 1, 512));
    ASSERT_TRUE (instance.plugin->startProcessing (instance.plugin));

    // The plug-in side needs normalised values. Size maps linearly from 0.33..1.0, so 0.5 becomes
    // 0.17 / 0.67, about 0.2537. Mix maps from 0..1, so 0.25 is sent as it is.
    const auto sizeNormalised = (0.5 - 0.33) / (1.0 - 0.33);
    const auto output = processThroughPlugin (instance.plugin, input, 2, 512, true,
                                              { { 10, "size", sizeNormalised }, { 20, "mix", 0.25 } });
    EXPECT_LE (maxDifference (output, expected), 1.0e-6f);

    // Shows the two events really changed the sound, not just matched an output that ignores them.
    const auto unchanged = render (input, {}, folder);
    EXPECT_GT (maxDifference (output, unchanged), 1.0e-3f);
    // Values that arrive from the host must not make the plug-in ask for a flush to report them
    // back.
    EXPECT_EQ (instance.host.flushRequests, 0) << "host changes are not sent back as edits";
}

TEST (ClapParameters, AreTheEightInOrderUnderTheFrameworkHashes)
{
    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    auto& params = instance.ext<clapabi::Params> (clapabi::extParams);
    ASSERT_EQ (params.count (instance.plugin), 8u);

    for (std::uint32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (parameterIds[i]);
        clapabi::ParamInfo info {};
        ASSERT_TRUE (params.getInfo (instance.plugin, i, &info));
        EXPECT_EQ (info.id, idOf (parameterIds[i]));
        EXPECT_NE (info.flags & clapabi::paramIsAutomatable, 0u);
        // Bypass must not carry the CLAP bypass flag, so the host treats it like the other seven
        // parameters.
        EXPECT_EQ (info.flags & clapabi::paramIsBypass, 0u) << "bypass stays an ordinary parameter";
        EXPECT_EQ (info.minValue, 0.0);
        EXPECT_EQ (info.maxValue, 1.0);
    }

    clapabi::ParamInfo info {};
    EXPECT_FALSE (params.getInfo (instance.plugin, 8, &info));
    double value = 0;
    // An id that is not one of the eight hashes must be refused.
    EXPECT_FALSE (params.getValue (instance.plugin, 12345, &value));
    // Each default is the plain default mapped linearly into 0..1, in parameterIds order. For
    // example, size is (0.833 - 0.33) / 0.67, about 0.751. Density is 0.5 / 0.8 = 0.625, and decay
    // is (0.33 - 0.212) / 0.588, about 0.2007.
    const double defaults[] { 1.0 / 1.5, 0.0, (0.833 - 0.33) / (1.0 - 0.33), 0.5 / 0.8,
                              (0.33 - 0.212) / (0.8 - 0.212), 1.0, 1.0 / 1.5, 0.0 };
    const auto values = parameterValues (instance);

    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (values[i], defaults[i], 1.0e-6) << "default of " << parameterIds[i];
}

TEST (ClapParameters, ValuesRoundTripThroughText)
{
    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    auto& params = instance.ext<clapabi::Params> (clapabi::extParams);

    for (auto* id : parameterIds)
    {
        const auto isSwitch = std::strcmp (id, "bypass") == 0;

        // Bypass is a switch, so only its two ends are tried. The other parameters are tried at
        // both ends and two points between.
        for (double value : isSwitch ? std::vector<double> { 0.0, 1.0 } : std::vector<double> { 0.0, 0.2, 0.5, 1.0 })
        {
            SCOPED_TRACE (juce::String (id) + " at " + juce::String (value));
            char text[64] {};
            ASSERT_TRUE (params.valueToText (instance.plugin, idOf (id), value, text, sizeof (text)));
            EXPECT_GT (std::strlen (text), 0u);

            double back = -1.0;
            ASSERT_TRUE (params.textToValue (instance.plugin, idOf (id), text, &back));
            char again[64] {};
            ASSERT_TRUE (params.valueToText (instance.plugin, idOf (id), back, again, sizeof (again)));
            // Converting the parsed value to text again must give the same string. The parsed
            // value may differ from the original by up to 0.01, so displayed rounding is allowed.
            EXPECT_STREQ (text, again);
            EXPECT_NEAR (back, value, 0.01);
        }
    }

    // With a 4-byte buffer the text must still be written and null-terminated inside the buffer,
    // so at most 3 characters.
    char tiny[4] {};
    EXPECT_TRUE (params.valueToText (instance.plugin, idOf ("pre-delay"), 1.0, tiny, sizeof (tiny)));
    EXPECT_LT (std::strlen (tiny), sizeof (tiny));
}

TEST_F (ClapPluginTest, StateIsTheRenderToolsStateAndRestoresByteForByte)
{
    const auto stateFile = folder.getChildFile ("state.bin");
    // The tool saves its state with plain size 0.5 and decay 0.6. The plug-in below is given the
    // same values normalised: size (0.5 - 0.33) / 0.67 and decay (0.6 - 0.212) / 0.588, about
    // 0.660.
    render (testSignal (512, 2), { "--set", "size=0.5", "--set", "decay=0.6", "--state-out", stateFile.getFullPathName() },
            folder);
    juce::MemoryBlock expectedBlock;
    ASSERT_TRUE (stateFile.loadFileAsData (expectedBlock));
    const auto* expectedBytes = static_cast<const std::uint8_t*> (expectedBlock.getData());
    const std::vector<std::uint8_t> expected (expectedBytes, expectedBytes + expectedBlock.getSize());

    PluginInstance source;
    ASSERT_NE (source.plugin, nullptr);
    EventList in, out;
    in.addValue (idOf ("size"), (0.5 - 0.33) / (1.0 - 0.33));
    in.addValue (idOf ("decay"), (0.6 - 0.212) / (0.8 - 0.212));
    source.ext<clapabi::Params> (clapabi::extParams).flush (source.plugin, in.input(), out.output());
    // A flush that only carries host values must send nothing back.
    EXPECT_TRUE (out.events.empty());
    const auto saved = saveState (source);
    // The plug-in's saved state must equal the tool's file byte for byte.
    EXPECT_EQ (saved, expected);

    PluginInstance target;
    ASSERT_NE (target.plugin, nullptr);
    MemoryInStream stream (saved);
    ASSERT_TRUE (target.ext<clapabi::State> (clapabi::extState).load (target.plugin, stream.get()));
    EXPECT_EQ (parameterValues (target), parameterValues (source));
    EXPECT_EQ (saveState (target), saved);
    // After a load the plug-in must have told the host to rescan values at least once, yet must
    // not request a flush.
    EXPECT_GE (target.host.valueRescans, 1);
    EXPECT_EQ (target.host.flushRequests, 0) << "a restored state is not sent back as edits";
}

TEST (ClapState, RejectsEmptyAndFailingStreamsAndSurvivesGarbage)
{
    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    auto& state = instance.ext<clapabi::State> (clapabi::extState);
    const auto before = saveState (instance);

    MemoryInStream empty ({});
    EXPECT_FALSE (state.load (instance.plugin, empty.get()));

    // The extra stream arguments make the read fail partway through the valid bytes, and load must
    // report that failure.
    MemoryInStream failing (before, 7, 20);
    EXPECT_FALSE (state.load (instance.plugin, failing.get()));

    juce::Random random (99);

    // 300 random blobs of 1 to 200 bytes. Every third blob at least 8 bytes long gets the first 8
    // bytes of a real state, so it passes the opening check. The load results are ignored; only
    // the state afterwards is checked.
    for (int i = 0; i < 300; ++i)
    {
        std::vector<std::uint8_t> garbage ((size_t) random.nextInt (200) + 1);

        for (auto& b : garbage)
            b = (std::uint8_t) random.nextInt (256);

        if (i % 3 == 0 && garbage.size() >= 8)
            std::memcpy (garbage.data(), before.data(), 8); // a valid header over garbage

        MemoryInStream stream (garbage, 64);
        state.load (instance.plugin, stream.get());
    }

    // A 1 MiB blob (1048576 bytes) behind a valid 8-byte opening, read through a stream
    // constructed with 65536 as its extra argument.
    std::vector<std::uint8_t> megabyte (1 << 20);

    for (auto& b : megabyte)
        b = (std::uint8_t) random.nextInt (256);

    std::memcpy (megabyte.data(), before.data(), 8);
    MemoryInStream big (megabyte, 65536);
    state.load (instance.plugin, big.get());

    EXPECT_EQ (saveState (instance), before) << "garbage leaves the state as it was";
}

//==============================================================================
TEST (ClapGui, EmbedsShowsResizesAndDestroysTheWindowRepeatedly)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    const XParentWindow parent;
    ASSERT_TRUE (parent.isOpen());
    using Sizes = std::vector<std::pair<unsigned, unsigned>>;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    auto& gui = instance.ext<clapabi::Gui> (clapabi::extGui);

    EXPECT_TRUE (gui.isApiSupported (instance.plugin, clapabi::windowApiX11, false));
    EXPECT_FALSE (gui.isApiSupported (instance.plugin, clapabi::windowApiX11, true));
    EXPECT_FALSE (gui.isApiSupported (instance.plugin, "win32", false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui.getPreferredApi (instance.plugin, &api, &floating));
    EXPECT_STREQ (api, clapabi::windowApiX11);
    EXPECT_FALSE (floating);

    // Three rounds of create, show, resize, hide and destroy. From the second round on, the window
    // must reopen at the 1000 x 262 size set in the previous round.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (gui.create (instance.plugin, clapabi::windowApiX11, false));
        EXPECT_TRUE (gui.setScale (instance.plugin, 1.0));

        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui.getSize (instance.plugin, &width, &height));
        // The height follows the 800 x 210 aspect with integer division. For example, a width of
        // 1000 gives 210000 / 800 = 262.
        EXPECT_EQ (height, width * 210 / 800) << width << " x " << height;

        if (round > 0)
        {
            EXPECT_EQ (std::make_pair (width, height), std::make_pair (1000u, 262u)) << "reopens at the last size";
        }
        EXPECT_TRUE (gui.canResize (instance.plugin));

        clapabi::GuiResizeHints hints {};
        ASSERT_TRUE (gui.getResizeHints (instance.plugin, &hints));
        EXPECT_TRUE (hints.preserveAspectRatio);
        // The ratio is checked by cross-multiplying, so any multiple of 800:210 passes.
        EXPECT_EQ (hints.aspectRatioWidth * 210, hints.aspectRatioHeight * 800);

        clapabi::Window window {};
        window.api = clapabi::windowApiX11;
        window.x11 = parent.id();
        ASSERT_TRUE (gui.setParent (instance.plugin, &window));
        ASSERT_TRUE (gui.show (instance.plugin));
        instance.host.pump (instance.plugin, 5);
        EXPECT_EQ (parent.childSizes(), (Sizes { { width, height } }));

        // Asking for 1000 x 1000 keeps the width and derives the height from the aspect, giving
        // 1000 x 262.
        std::uint32_t wantedWidth = 1000, wantedHeight = 1000;
        ASSERT_TRUE (gui.adjustSize (instance.plugin, &wantedWidth, &wantedHeight));
        EXPECT_EQ (wantedWidth, 1000u);
        EXPECT_EQ (wantedHeight, 262u);
        ASSERT_TRUE (gui.setSize (instance.plugin, wantedWidth, wantedHeight));
        instance.host.pump (instance.plugin, 5);
        ASSERT_TRUE (gui.getSize (instance.plugin, &width, &height));
        EXPECT_EQ (width, 1000u);
        EXPECT_EQ (height, 262u);
        EXPECT_EQ (parent.childSizes(), (Sizes { { 1000u, 262u } }));

        ASSERT_TRUE (gui.hide (instance.plugin));
        gui.destroy (instance.plugin);
        instance.host.pump (instance.plugin, 2);

        // Changes wantedWidth before the call, so a getSize that wrongly succeeded and left the
        // values alone would still be noticed.
        wantedWidth = 800;
        EXPECT_FALSE (gui.getSize (instance.plugin, &wantedWidth, &wantedHeight)) << "no window after destroy";
    }

    EXPECT_EQ (instance.host.registrationsDuringInit, 0);
    // The check runs after the rounds, so the whole test has used a home directory under the
    // temporary directory.
    EXPECT_TRUE (home.getFullPathName().startsWith (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                        .getFullPathName()))
        << "the window test must run with a temporary HOME";
}

TEST (ClapGui, TurningAKnobWithTheMouseSendsTheHostAGestureOfValuesIdleOrProcessing)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    const XParentWindow parent;
    ASSERT_TRUE (parent.isOpen());

    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    auto* plugin = instance.plugin;
    auto& host = instance.host;
    auto& gui = instance.ext<clapabi::Gui> (clapabi::extGui);
    auto& params = instance.ext<clapabi::Params> (clapabi::extParams);
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 512));

    const auto shownAt = showEmbeddedWindow (instance, parent);
    ASSERT_TRUE (shownAt.has_value()) << "the window never showed";
    const auto origin = *shownAt;
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui.getSize (plugin, &width, &height));

    // The size knob is centred at (400, 124) on the page, which sits below the 32 pixels of
    // the preset bar on the 800 x 210 canvas.
    const auto scale = width / 800.0;
    // Canvas coordinates are scaled by the window width over 800 and added to the window's screen
    // origin. At width 800 the knob is at (origin.x + 400, origin.y + 156).
    const auto knobX = origin.first + (int) std::lround (400 * scale);
    const auto knobY = origin.second + (int) std::lround ((32 + 124) * scale);
    const auto size = idOf ("size");
    // Each pointer action pumps the host, so the plug-in's window sees the motion as it happens.
    XTestPointer pointer ([&] { host.pump (plugin); });
    ASSERT_TRUE (pointer.isAvailable()) << "no XTest extension";

    // The same drag runs twice, first with the plug-in only active and then while processing.
    // Different channels must deliver the edit in each case.
    for (const auto processing : { false, true })
    {
        SCOPED_TRACE (processing ? "processing" : "idle");

        if (processing)
        {
            ASSERT_TRUE (plugin->startProcessing (plugin));
        }

        double before = -1.0;
        ASSERT_TRUE (params.getValue (plugin, size, &before));
        const auto flushRequestsBefore = host.flushRequests;

        pointer.moveTo (knobX, knobY);
        pointer.press (XTestPointer::left);

        // Ten moves of 4 pixels each, ending 40 pixels below the press point.
        for (int down = 4; down <= 40; down += 4)
            pointer.moveTo (knobX, knobY + down);

        pointer.release (XTestPointer::left);

        // A host drains the edits with flush when asked to, or with the blocks it processes.
        std::vector<SentEvent> sent;
        // While idle the edits are read with params.flush; while processing they are read from the
        // output events of a silent block. Sent events from every drain pile up in sent.
        const auto drain = [&]
        {
            EventList in, out;

            if (processing)
                out = processSilentBlock (plugin);
            else
                params.flush (plugin, in.input(), out.output());

            appendSent (out, sent);
        };

        if (! processing)
        {
            // While idle the plug-in must first ask the host for a flush, or the edit would never
            // be collected.
            ASSERT_TRUE (host.pumpUntil (plugin, [&] { return host.flushRequests > flushRequestsBefore; }))
                << "the edit asked for no flush";
        }

        // Keeps draining until a gesture end arrives, so a gesture spread over several drains is
        // collected whole.
        ASSERT_TRUE (host.pumpUntil (plugin, [&]
        {
            drain();
            return ! sent.empty() && sent.back().kind == 'E';
        })) << "no gesture end reached the host";

        if (processing)
        {
            EXPECT_EQ (host.flushRequests, flushRequestsBefore) << "no flush requests while processing";
        }

        std::string kinds;
        std::vector<double> values;

        for (auto& event : sent)
        {
            kinds += event.kind;
            EXPECT_EQ (event.id, size) << "only the turned knob's parameter";

            if (event.kind == 'V')
                values.push_back (event.value);
        }

        ASSERT_GE (kinds.size(), 3u) << kinds;
        // The events must be exactly one begin, at least one value and one end, in that order. For
        // example, "BVVVE" passes and "BVEV" fails.
        EXPECT_EQ (kinds, "B" + std::string (kinds.size() - 2, 'V') + "E");

        // Each sent value must be below the one before, starting from the value read before the
        // drag.
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_LT (values[i], i == 0 ? before : values[i - 1]) << "dragging down turns the knob down, value " << i;

        double now = -1.0;
        ASSERT_TRUE (params.getValue (plugin, size, &now));
        EXPECT_EQ (now, values.back());

        sent.clear();
        // A fresh drain after the gesture must find nothing left, so no edit is sent twice.
        drain();
        EXPECT_TRUE (sent.empty()) << "every edit is sent once";

        if (processing)
            plugin->stopProcessing (plugin);
    }

    gui.destroy (plugin);
    plugin->deactivate (plugin);
}

//==============================================================================
namespace
{
// Sends one host value for a parameter through flush, outside processing, and throws away anything
// the plug-in sends back.
void flushValue (const PluginInstance& instance, const char* id, double value)
{
    EventList in, out;
    in.addValue (idOf (id), value);
    instance.ext<clapabi::Params> (clapabi::extParams).flush (instance.plugin, in.input(), out.output());
}

// Returns -1.0 when the plug-in refuses to report the value, along with the failure.
double valueOf (const PluginInstance& instance, const char* id)
{
    double value = -1.0;
    EXPECT_TRUE (instance.ext<clapabi::Params> (clapabi::extParams).getValue (instance.plugin, idOf (id), &value));
    return value;
}

bool allFinite (const Samples& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
}
} // namespace

TEST (ClapParameters, BypassTakesOnlyOffOrOnFromTheHost)
{
    struct Case
    {
        double sent, readBack;
    };

    // Host values below 0.5 must read back as off and values from 0.5 up as on. For example, 0.412
    // becomes 0.0 and 0.7 becomes 1.0.
    constexpr Case cases[] { { 0.2, 0.0 }, { 0.5, 1.0 }, { 0.412, 0.0 }, { 0.7, 1.0 }, { 0.0, 0.0 }, { 1.0, 1.0 } };

    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);

    for (const auto c : cases)
    {
        SCOPED_TRACE ("flushed " + juce::String (c.sent));
        flushValue (instance, "bypass", c.sent);
        EXPECT_EQ (valueOf (instance, "bypass"), c.readBack);
    }

    ASSERT_TRUE (instance.plugin->activate (instance.plugin, 48000.0, 1, 512));
    ASSERT_TRUE (instance.plugin->startProcessing (instance.plugin));

    for (const auto c : cases)
    {
        SCOPED_TRACE ("processed " + juce::String (c.sent));
        // The same values as events in block 0 of a 64-frame block must round the same way as
        // flushed values.
        processThroughPlugin (instance.plugin, testSignal (64, 2), 2, 64, true, { { 0, "bypass", c.sent } });
        EXPECT_EQ (valueOf (instance, "bypass"), c.readBack);
    }

    instance.plugin->stopProcessing (instance.plugin);
    instance.plugin->deactivate (instance.plugin);

    flushValue (instance, "mix", 0.412);
    // Mix keeps its own steps: 0.412 reads back as 0.41, not as 0 or 1.
    EXPECT_NEAR (valueOf (instance, "mix"), 0.41, 1.0e-6) << "other parameters keep their own steps";
}

TEST (ClapParameters, RestoredBypassReplacesWhatTheHostSetInBetween)
{
    struct Case
    {
        double savedBypass, setInBetween;
    };

    // Each case saves one bypass state and then sets a different value. Some values in between
    // round to the saved state and some to the opposite one; either way the load must bring back
    // the saved value.
    for (const auto c : { Case { 0.0, 0.412 }, Case { 0.0, 0.7 }, Case { 1.0, 0.412 }, Case { 1.0, 0.2 } })
    {
        SCOPED_TRACE (juce::String (c.savedBypass) + " saved, " + juce::String (c.setInBetween) + " set");
        PluginInstance instance;
        ASSERT_NE (instance.plugin, nullptr);
        flushValue (instance, "bypass", c.savedBypass);
        const auto saved = saveState (instance);

        flushValue (instance, "bypass", c.setInBetween);
        MemoryInStream stream (saved);
        ASSERT_TRUE (instance.ext<clapabi::State> (clapabi::extState).load (instance.plugin, stream.get()));
        EXPECT_EQ (valueOf (instance, "bypass"), c.savedBypass);
        // Saving again after the load must give the same bytes as the first save.
        EXPECT_EQ (saveState (instance), saved);
    }
}

TEST (ClapParameters, NonFiniteHostValuesAreIgnored)
{
    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    auto& params = instance.ext<clapabi::Params> (clapabi::extParams);
    // Two non-default values are set first, so an ignored value cannot be confused with a reset to
    // defaults.
    flushValue (instance, "size", 0.25);
    flushValue (instance, "pre-delay", 0.1);
    const auto values = parameterValues (instance);
    const auto state = saveState (instance);

    const double nonFinite[] { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity() };

    for (const auto value : nonFinite)
    {
        for (const auto* id : parameterIds)
        {
            SCOPED_TRACE (juce::String (value) + " to " + id);
            flushValue (instance, id, value);
            // A non-finite flushed value must leave every parameter, not only the one addressed,
            // as it was.
            EXPECT_EQ (parameterValues (instance), values);

            char text[64] {};
            EXPECT_FALSE (params.valueToText (instance.plugin, idOf (id), value, text, sizeof (text)));
        }
    }

    for (const auto* text : { "nan", "inf", "-inf", "NaN" })
    {
        for (const auto* id : parameterIds)
        {
            SCOPED_TRACE (juce::String (text) + " as text for " + id);
            double value = 0.0;

            // Parsing such text may be refused. If it is accepted, the value must be finite.
            if (params.textToValue (instance.plugin, idOf (id), text, &value))
            {
                EXPECT_TRUE (std::isfinite (value));
            }
        }
    }

    ASSERT_TRUE (instance.plugin->activate (instance.plugin, 48000.0, 1, 512));
    ASSERT_TRUE (instance.plugin->startProcessing (instance.plugin));
    std::vector<Change> changes;

    // Each of the first three blocks sets every parameter to one non-finite value: NaN in block 0,
    // +inf in block 1 and -inf in block 2. 4096 frames give 8 blocks, so five follow without
    // events.
    for (int block = 0; block < 3; ++block)
        for (const auto* id : parameterIds)
            changes.push_back ({ block, id, nonFinite[block] });

    const auto output = processThroughPlugin (instance.plugin, testSignal (4096, 2), 2, 512, true, changes);
    instance.plugin->stopProcessing (instance.plugin);
    instance.plugin->deactivate (instance.plugin);

    EXPECT_EQ (parameterValues (instance), values);
    EXPECT_EQ (saveState (instance), state);
    EXPECT_TRUE (allFinite (output));
    // The reverb must still produce sound after the bad events.
    EXPECT_GT (*std::max_element (output.begin(), output.end()), 1.0e-3f);
}

TEST (ClapGui, UnloadingThePluginDuringASearchForUpdateNeitherWaitsNorCrashes)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    const XParentWindow parent;
    ASSERT_TRUE (parent.isOpen());
    // Accepts the connection and never answers, so the update search stays pending.
    SilentListener service;

    {
        auto instance = std::make_unique<PluginInstance>();
        ASSERT_NE (instance->plugin, nullptr);
        auto* plugin = instance->plugin;
        auto& host = instance->host;
        auto& gui = instance->ext<clapabi::Gui> (clapabi::extGui);

        const auto shownAt = showEmbeddedWindow (*instance, parent);
        ASSERT_TRUE (shownAt.has_value()) << "the window never showed";
        const auto origin = *shownAt;

        // Only the search goes to the silent service, which holds its request unanswered.
        const ScopedEnvironmentVariable base ("NEBELGRUND_UPDATE_BASE_URL",
                                              "http://127.0.0.1:" + juce::String (service.getPort()));

        // A bare spot on the page; the menu opens with its first item, "Search for Update",
        // just below and right of the pointer.
        const auto x = origin.first + 40, y = origin.second + 32 + 150;
        // The predicate never holds, so each call pumps until the limit passed as the last
        // argument of pumpUntil runs out. The menu gets time to open or act.
        const auto settle = [&] { host.pumpUntil (plugin, [] { return false; }, 150); };
        XTestPointer pointer (settle);
        ASSERT_TRUE (pointer.isAvailable()) << "no XTest extension";
        pointer.click (x, y, XTestPointer::right);
        settle();
        // Offset 30 right and 10 down from the right-click, onto the menu's first item.
        pointer.click (x + 30, y + 10, XTestPointer::left);
        // Waits until the search has reached the service, so the unload below happens while it is
        // pending.
        ASSERT_TRUE (host.pumpUntil (plugin, [&] { return service.connectionWaiting(); })) << "no search started";

        gui.destroy (plugin);
        const auto start = std::chrono::steady_clock::now();
        // Destroys the plug-in and unloads the library. This has to finish within 1000 ms while
        // the search request is still unanswered.
        instance.reset();
        EXPECT_LE (std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start)
                       .count(),
                   1000);
    }

    // A search thread left running in the unloaded code would bring the process down here.
    juce::Thread::sleep (500);
}

TEST (ClapState, HostileStatesAreRefusedOrLeaveEveryParameterAsItWas)
{
    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    auto& state = instance.ext<clapabi::State> (clapabi::extState);

    EventList in, out;
    in.addValue (idOf ("mix"), 0.3);
    in.addValue (idOf ("pre-delay"), 0.25);
    instance.ext<clapabi::Params> (clapabi::extParams).flush (instance.plugin, in.input(), out.output());
    const auto values = parameterValues (instance);
    // Activated with a 256-frame maximum to match the 256-frame blocks processed after each
    // hostile load.
    ASSERT_TRUE (instance.plugin->activate (instance.plugin, 48000.0, 1, 256));
    ASSERT_TRUE (instance.plugin->startProcessing (instance.plugin));

    for (const auto& hostile : hostileStates())
    {
        SCOPED_TRACE (hostile.what);
        const auto before = saveState (instance);

        // Each hostile text is wrapped as a host state blob and read through a stream constructed
        // with 65536 as its extra argument. Loading it must take under 1000 ms.
        MemoryInStream stream (hostStateBlob (hostile.text), 65536);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        state.load (instance.plugin, stream.get());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);

        EXPECT_EQ (parameterValues (instance), values);

        // Cases marked valuesOnly only promise unchanged parameter values; the others must also
        // leave the saved bytes unchanged.
        if (! hostile.valuesOnly)
        {
            EXPECT_EQ (saveState (instance), before);
        }

        const auto output = processThroughPlugin (instance.plugin, testSignal (2048, 2), 2, 256, true);
        EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float x) { return std::isfinite (x); }));
    }

    instance.plugin->stopProcessing (instance.plugin);
    instance.plugin->deactivate (instance.plugin);
}

//==============================================================================
namespace
{
// Compares the raw float bits, so even a sign change of zero or the smallest rounding difference
// counts as a change.
bool sameBits (const Samples& a, const Samples& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Stereo noise over the whole length, so that any processing shows.
Samples noiseSignal (int frames)
{
    juce::Random random (77);
    // Seed 77 gives the same noise each call, in [-0.5, 0.5) on both channels for every frame.
    Samples interleaved ((size_t) frames * 2);

    for (auto& sample : interleaved)
        sample = random.nextFloat() - 0.5f;

    return interleaved;
}
} // namespace

// No window is ever created here: the host's "bypass" alone decides.
TEST (ClapParameters, BypassFromTheHostBypassesWithoutAWindowAndTravelsWithTheState)
{
    const auto input = noiseSignal (4096);

    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    // Bypass is switched on by the host before activation, and its state is saved for the second
    // instance.
    flushValue (instance, "bypass", 1.0);
    const auto savedBypassed = saveState (instance);

    ASSERT_TRUE (instance.plugin->activate (instance.plugin, 48000.0, 1, 512));
    ASSERT_TRUE (instance.plugin->startProcessing (instance.plugin));
    // Out-of-place processing with bypass on must copy the input to the output bit for bit.
    EXPECT_TRUE (sameBits (processThroughPlugin (instance.plugin, input, 2, 512, false), input)) << "flushed on";
    // Block 0's event switches bypass off, and the noise must then come out changed.
    EXPECT_FALSE (sameBits (processThroughPlugin (instance.plugin, input, 2, 512, true, { { 0, "bypass", 0.0 } }), input))
        << "switched off by an event";
    EXPECT_TRUE (sameBits (processThroughPlugin (instance.plugin, input, 2, 512, true, { { 0, "bypass", 1.0 } }), input))
        << "switched on by an event";
    instance.plugin->stopProcessing (instance.plugin);
    instance.plugin->deactivate (instance.plugin);

    PluginInstance restored;
    ASSERT_NE (restored.plugin, nullptr);
    MemoryInStream stream (savedBypassed);
    ASSERT_TRUE (restored.ext<clapabi::State> (clapabi::extState).load (restored.plugin, stream.get()));
    ASSERT_TRUE (restored.plugin->activate (restored.plugin, 48000.0, 1, 512));
    ASSERT_TRUE (restored.plugin->startProcessing (restored.plugin));
    // A fresh instance that loaded the bypassed state must pass audio through unchanged without
    // any event.
    EXPECT_TRUE (sameBits (processThroughPlugin (restored.plugin, input, 2, 512, true), input)) << "project saved bypassed";
    restored.plugin->stopProcessing (restored.plugin);
    restored.plugin->deactivate (restored.plugin);
}

TEST_F (ClapPluginTest, RenderToolWithBypassOnGivesTheInputBackBitForBit)
{
    const auto input = noiseSignal (4096);
    // With bypass on, the tool must give the noise back with identical bits; with bypass off, the
    // bits must differ.
    EXPECT_TRUE (sameBits (render (input, { "--set", "bypass=1" }, folder), input));
    EXPECT_FALSE (sameBits (render (input, { "--set", "bypass=0" }, folder), input));
}

TEST (ClapState, LoadTellsTheHostWhetherTheStreamHeldAState)
{
    PluginInstance source;
    ASSERT_NE (source.plugin, nullptr);
    flushValue (source, "mix", 0.3);
    const auto good = saveState (source);
    // The saved state has to be longer than 40 bytes, so the 40-byte prefix case below really is
    // cut short.
    ASSERT_GT (good.size(), 40u);

    PluginInstance instance;
    ASSERT_NE (instance.plugin, nullptr);
    auto& state = instance.ext<clapabi::State> (clapabi::extState);
    const auto before = saveState (instance);
    const std::string junk = "this is no saved state, just some text";

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool loads;
    };

    // The cases run in order on one instance. Each refused stream must leave the default state,
    // and only the last, complete state may replace it.
    const Case cases[] {
        { "junk text", { junk.begin(), junk.end() }, false },
        { "first 40 bytes of a saved state", { good.begin(), good.begin() + 40 }, false },
        { "empty stream", {}, false },
        { "a saved state", good, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MemoryInStream stream (c.bytes);
        EXPECT_EQ (state.load (instance.plugin, stream.get()), c.loads);
        // After a refused load the instance must still save its untouched defaults; after a good
        // load it must save the loaded bytes.
        EXPECT_EQ (saveState (instance), c.loads ? good : before);
    }
}
