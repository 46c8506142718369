// The built VST2 plug-in, loaded with dlopen and driven only through its C interface,
// against nebelgrund-render, which drives the same processor as a host would.

#include "HostileStates.h"
#include "TestHome.h"
#include "Vst2TestHost.h"
#include "XDisplay.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <string>
#include <utility>

namespace
{
// Function-local static, so the plug-in binary is opened once on first use and every test and
// instance shares the same loaded library until the process exits.
Vst2Library& library()
{
    static Vst2Library loaded (NEBELGRUND_VST2_PATH);
    return loaded;
}

// Seven float parameters at indices 0 to 6 and the bypass switch last, at bypassIndex.
constexpr int numParameters = 8;
constexpr int bypassIndex = 7;

// One host setting per float parameter: the normalised value a host sends and the
// same value in the parameter's own range, as nebelgrund-render takes it.
struct Setting
{
    int index;
    const char* id;
    float normalised;
    const char* value;
    const char* display;
};

// Indices follow the plug-in's parameter order; the display texts show each parameter's own
// formatting, such as density "0.40" for the value "0.4".
constexpr Setting settings[] {
    { 0, "input", 0.5f, "0.75", "0.75" },
    { 1, "pre-delay", 0.25f, "80", "80" },
    { 2, "size", 0.5f, "0.665", "0.665" },
    { 3, "density", 0.5f, "0.4", "0.40" },
    { 4, "decay", 0.5f, "0.506", "0.506" },
    { 5, "mix", 0.5f, "0.5", "0.50" },
    { 6, "output", 0.5f, "0.75", "0.75" },
};

void applySettings (Vst2Plugin& plugin)
{
    for (const auto& s : settings)
        plugin.setParameter (s.index, s.normalised);
}

// Each sample lies in [-0.5, 0.5): nextFloat gives [0, 1), doubled and shifted to [-1, 1), then
// halved. A fixed seed gives the plug-in and nebelgrund-render the same input.
std::vector<float> noise (int frames, int channels, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) (frames * channels));

    for (auto& sample : samples)
        sample = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;

    return samples;
}

void writeFloats (const juce::File& file, const std::vector<float>& samples)
{
    ASSERT_TRUE (file.replaceWithData (samples.data(), samples.size() * sizeof (float)));
}

// Any trailing bytes that do not fill a whole float are dropped by the integer division.
std::vector<float> readFloats (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    std::vector<float> samples (data.getSize() / sizeof (float));
    std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
    return samples;
}

std::vector<std::uint8_t> readBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    return { bytes, bytes + data.getSize() };
}

// Runs nebelgrund-render with the float settings above; the output samples and the
// state it saved come back through files in the given folder.
struct Rendered
{
    std::vector<float> samples;
    std::vector<std::uint8_t> state;
};

// The render tool gets the same rate, block size, channel count and settings as the plug-in under
// test. A non-zero exit code fails the test with the tool's stderr attached, but the files are
// read back anyway.
Rendered render (const juce::File& folder, const std::vector<float>& input, int channels, int blockSize)
{
    const auto in = folder.getChildFile ("in.f32"), out = folder.getChildFile ("out.f32"),
               state = folder.getChildFile ("state.bin");
    writeFloats (in, input);

    juce::StringArray args { NEBELGRUND_RENDER_PATH, "--rate", "48000", "--block", juce::String (blockSize),
                             "--channels", juce::String (channels), "--state-out", state.getFullPathName() };

    for (const auto& s : settings)
        args.addArray ({ "--set", juce::String (s.id) + "=" + s.value });

    args.addArray ({ in.getFullPathName(), out.getFullPathName() });

    juce::ChildProcess process;
    EXPECT_TRUE (process.start (args, juce::ChildProcess::wantStdErr));
    const auto errors = process.readAllProcessOutput();
    EXPECT_EQ (process.getExitCode(), 0u) << errors;
    return { readFloats (out), readBytes (state) };
}

// Compares only the common length, so a size mismatch goes unnoticed here; callers that care
// assert equal sizes first.
float maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;

    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));

    return worst;
}

// Reads all eight parameters, bypass included, so comparisons also cover the switch.
std::vector<float> parameters (Vst2Plugin& plugin)
{
    std::vector<float> values;

    for (int i = 0; i < numParameters; ++i)
        values.push_back (plugin.parameter (i));

    return values;
}
} // namespace

// Both exported entry points must build the same effect with the same identity, channel layout,
// flags and texts.
TEST (Vst2Plugin, BothEntryPointsGiveTheEffectWithItsIdentity)
{
    ASSERT_TRUE (library().isLoaded()) << dlerror();

    for (const auto* entry : { "VSTPluginMain", "main" })
    {
        SCOPED_TRACE (entry);
        Vst2Plugin plugin (library(), entry);
        auto* effect = plugin.effect();
        ASSERT_NE (effect, nullptr);

        EXPECT_EQ (effect->magic, kEffectMagic);
        EXPECT_EQ (effect->numInputs, 2);
        EXPECT_EQ (effect->numOutputs, 2);
        EXPECT_EQ (effect->numParams, numParameters);
        EXPECT_EQ (effect->numPrograms, 1);
        EXPECT_EQ (effect->initialDelay, 0);
        EXPECT_EQ (effect->uniqueID, CCONST ('N', 'B', 'G', 'D'));
        EXPECT_EQ (effect->version, 0x10205);
        EXPECT_NE (effect->processReplacing, nullptr);

        const auto flags = effect->flags;
        EXPECT_TRUE (flags & effFlagsHasEditor);
        EXPECT_TRUE (flags & effFlagsCanReplacing);
        EXPECT_TRUE (flags & effFlagsProgramChunks);
        EXPECT_FALSE (flags & effFlagsIsSynth);
        // The plug-in reports no tail, which is why it claims no sound when stopped.
        EXPECT_TRUE (flags & effFlagsNoSoundInStop) << "tail 0";

        EXPECT_EQ (plugin.text (effGetEffectName), "Nebelgrund");
        EXPECT_EQ (plugin.text (effGetVendorString), "Orbenwald");
        EXPECT_EQ (plugin.text (effGetProductString), "Nebelgrund");
        EXPECT_EQ (plugin.dispatch (effGetPlugCategory), kPlugCategEffect);

        // The arrays are writable because the dispatcher's pointer argument is not const; a result
        // other than 1 means no MIDI in or out.
        char midiIn[] = "receiveVstMidiEvent", midiOut[] = "sendVstMidiEvent";
        EXPECT_NE (plugin.dispatch (effCanDo, 0, 0, midiIn), 1);
        EXPECT_NE (plugin.dispatch (effCanDo, 0, 0, midiOut), 1);
    }
}

TEST (Vst2Plugin, ParametersShowTheirNamesAndTextsInOrder)
{
    Vst2Plugin plugin (library());
    ASSERT_NE (plugin.effect(), nullptr);

    const char* names[] { "Input", "Pre-Delay", "Size", "Density", "Decay", "Mix", "Output", "Bypass" };
    // Texts of a fresh instance before any host setting.
    const char* defaults[] { "1.00", "0", "0.833", "0.50", "0.330", "1.00", "1.00", "Off" };

    for (int i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (plugin.text (effGetParamName, i), names[i]);
        EXPECT_EQ (plugin.text (effGetParamDisplay, i), defaults[i]);
        EXPECT_EQ (plugin.text (effGetParamLabel, i), "");
        EXPECT_EQ (plugin.dispatch (effCanBeAutomated, i), 1);
    }

    applySettings (plugin);

    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.id);
        EXPECT_EQ (plugin.text (effGetParamDisplay, s.index), s.display);
        EXPECT_FLOAT_EQ (plugin.parameter (s.index), s.normalised);
    }

    // Size 0 still displays 0.330, the bottom of its range.
    plugin.setParameter (2, 0.0f);
    EXPECT_EQ (plugin.text (effGetParamDisplay, 2), "0.330") << "size never goes below 0.33";
    plugin.setParameter (bypassIndex, 1.0f);
    EXPECT_EQ (plugin.text (effGetParamDisplay, bypassIndex), "On");
}

TEST (Vst2Plugin, ProcessesLikeTheRenderToolWithTheSameSettings)
{
    const TestHome home;

    // One fresh plug-in per pass; mono is asked for before prepare so processing runs with one
    // channel in and out.
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
        Vst2Plugin plugin (library());
        ASSERT_NE (plugin.effect(), nullptr);

        if (channels == 1)
        {
            ASSERT_TRUE (plugin.setChannels (1)) << "mono in and out is accepted";
        }

        constexpr int blockSize = 512;
        plugin.prepare (48000.0, blockSize);
        applySettings (plugin);

        // 72300 frames is not a multiple of 512: 141 full blocks leave 108 frames for the last
        // one, so a short final block is compared too.
        const auto input = noise (72000 + 300, channels, 7);
        const auto output = plugin.process (input, channels, blockSize);
        const auto expected = render (home.folder(), input, channels, blockSize);

        ASSERT_EQ (expected.samples.size(), output.size());
        // The plug-in must match the render tool bit for bit, not merely closely.
        EXPECT_EQ (maxDifference (output, expected.samples), 0.0f);
        // Guards against a comparison that passes because both sides passed the input through
        // unchanged.
        EXPECT_GT (maxDifference (output, input), 0.01f) << "the reverb must have changed the signal";
    }
}

TEST (Vst2Plugin, ChunkHoldsTheHostStateBytesAndRestoresTheParameters)
{
    const TestHome home;
    Vst2Plugin source (library());
    ASSERT_NE (source.effect(), nullptr);
    applySettings (source);

    // The state bytes the render tool saved with the same settings serve as the expected chunk;
    // the audio it rendered is not used.
    const auto expected = render (home.folder(), noise (512, 2, 3), 2, 512).state;
    ASSERT_GT (expected.size(), 9u);
    EXPECT_EQ (source.chunk (0), expected) << "bank chunk";
    EXPECT_EQ (source.chunk (1), expected) << "program chunk";

    Vst2Plugin target (library());
    ASSERT_NE (target.effect(), nullptr);
    target.setChunk (expected);

    // Restoring the chunk gives the target the source's values and an identical chunk back.
    EXPECT_EQ (parameters (target), parameters (source));
    EXPECT_EQ (target.chunk(), expected);

    std::vector<int> reported;

    // Each float parameter the chunk restored must have been reported to the host as an
    // automation.
    for (const auto& automation : target.automations())
        reported.push_back (automation.index);

    for (const auto& s : settings)
    {
        EXPECT_NE (std::find (reported.begin(), reported.end(), s.index), reported.end())
            << "the host hears of the restored " << s.id;
    }
}

TEST (Vst2Plugin, TruncatedAndRandomChunksLeaveTheStateAlone)
{
    Vst2Plugin plugin (library());
    ASSERT_NE (plugin.effect(), nullptr);
    plugin.prepare (48000.0, 256);
    applySettings (plugin);
    const auto good = plugin.chunk();
    const auto values = parameters (plugin);

    // Every proper prefix of a valid chunk, from zero bytes up, must be refused without touching
    // any parameter.
    for (size_t length = 0; length < good.size(); ++length)
    {
        plugin.setChunk ({ good.begin(), good.begin() + (std::ptrdiff_t) length });
        ASSERT_EQ (parameters (plugin), values) << "truncated to " << length << " bytes";
    }

    juce::Random random (11);

    for (int round = 0; round < 2000; ++round)
    {
        // Lengths 0 to 599 with random bytes.
        std::vector<std::uint8_t> blob ((size_t) random.nextInt (600));

        for (auto& byte : blob)
            byte = (std::uint8_t) random.nextInt (256);

        // Half of them pass the header check and reach the XML parser.
        if (round % 2 == 0 && blob.size() >= 8)
        {
            // The first four bytes are copied from the valid chunk and the next four hold a length
            // in host byte order, from -8 up to twice the blob size minus 9. This covers negative
            // lengths, lengths shorter than the payload and lengths beyond it.
            std::memcpy (blob.data(), good.data(), 4);
            const auto length = (std::int32_t) random.nextInt ((int) blob.size() * 2) - 8;
            std::memcpy (blob.data() + 4, &length, 4);
        }

        plugin.setChunk (blob);
    }

    EXPECT_EQ (parameters (plugin), values);
    // After all 2000 blobs both the values and the chunk bytes are still those of the valid state,
    // and the output stays finite.
    EXPECT_EQ (plugin.chunk(), good);

    const auto output = plugin.process (noise (4096, 2, 5), 2, 256);
    EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float x) { return std::isfinite (x); }));
}

TEST (Vst2Plugin, TwoInstancesStayIndependent)
{
    Vst2Plugin first (library()), second (library());
    ASSERT_NE (first.effect(), nullptr);
    ASSERT_NE (second.effect(), nullptr);
    // Distinct effect pointers show that each call made a new instance rather than handing back a
    // shared one.
    ASSERT_NE (first.effect(), second.effect());

    const auto secondValues = parameters (second);
    const auto secondChunk = second.chunk();
    applySettings (first);

    EXPECT_EQ (parameters (second), secondValues);
    EXPECT_EQ (second.chunk(), secondChunk);
    EXPECT_NE (first.chunk(), secondChunk);

    first.prepare (48000.0, 512);
    second.prepare (48000.0, 512);
    const auto loud = first.process (noise (24000, 2, 9), 2, 512);
    // 48000 zeros over two channels is 24000 frames, the same length as the noise given to the
    // first instance.
    const auto quiet = second.process (std::vector<float> (48000, 0.0f), 2, 512);

    EXPECT_GT (*std::max_element (loud.begin(), loud.end()), 0.01f);
    EXPECT_TRUE (std::all_of (quiet.begin(), quiet.end(), [] (float x) { return x == 0.0f; }))
        << "silence in the second instance stays silent while the first one rings";
}

namespace
{
// Lists files and folders at every depth; the sort only makes the order fixed.
std::vector<juce::File> filesBelow (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, true);
    std::vector<juce::File> result (files.begin(), files.end());
    std::sort (result.begin(), result.end());
    return result;
}

// Each round sends one editor idle and sleeps 10 ms, so ten rounds give the window about 100 ms to
// appear.
void idle (Vst2Plugin& plugin, int rounds)
{
    for (int i = 0; i < rounds; ++i)
    {
        plugin.dispatch (effEditIdle);
        juce::Thread::sleep (10);
    }
}
} // namespace

TEST (Vst2Plugin, EditorOpensIntoTheHostWindowIdlesAndClosesRepeatedly)
{
    ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";
    const TestHome home;
    const XParentWindow parent;
    ASSERT_TRUE (parent.isOpen());
    const auto commonFolder = juce::File ("/var").getChildFile (".Nebelgrund");
    // Snapshot taken before any window opens, so later entries can be told apart from what was
    // there already.
    const auto commonFiles = filesBelow (commonFolder);

    {
        Vst2Plugin plugin (library());
        ASSERT_NE (plugin.effect(), nullptr);
        plugin.prepare (48000.0, 512);

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            ERect* rect = nullptr;
            // The plug-in writes a pointer to its own rectangle into rect; the size read here must
            // match the window the editor later places in the host parent.
            plugin.dispatch (effEditGetRect, 0, 0, &rect);
            ASSERT_NE (rect, nullptr);
            const auto width = (unsigned) (rect->right - rect->left), height = (unsigned) (rect->bottom - rect->top);
            EXPECT_GT (width, 0u);
            EXPECT_GT (height, 0u);

            // The X window id travels through the pointer argument, as VST2 hosts pass their
            // parent window.
            ASSERT_EQ (plugin.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (parent.id())), 1);
            idle (plugin, 10);
            // Exactly one child window is expected, with the size the editor reported.
            EXPECT_EQ (parent.childSizes(), (std::vector<std::pair<unsigned, unsigned>> { { width, height } }));

            // Audio keeps flowing while the window is open.
            const auto output = plugin.process (noise (2048, 2, round), 2, 512);
            EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float x) { return std::isfinite (x); }));

            plugin.dispatch (effEditClose);
            idle (plugin, 2);
            // Three open and close rounds on one instance must each leave the parent without
            // children.
            EXPECT_TRUE (parent.childSizes().empty()) << "the editor's window is gone after closing";
        }
    }

    EXPECT_TRUE (home.configFolder().getChildFile ("Nebelgrund").isDirectory())
        << "the plug-in keeps its per-user files below the test's HOME";

    // Run as root, the window keeps its scale in the common settings file below this
    // process's own /var, as it is meant to; nothing else may appear there.
    for (const auto& file : filesBelow (commonFolder))
    {
        if (std::find (commonFiles.begin(), commonFiles.end(), file) == commonFiles.end())
        {
            // Any new entry other than the settings file fails the test.
            EXPECT_EQ (file, commonFolder.getChildFile ("Nebelgrund.settings"));
        }
    }
}

namespace
{
// The host's bypass call; Debian's VST2 declarations have no name for it.
constexpr int setBypassOpcode = 44;

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
}

// Copies the question into a writable string because dispatch takes a non-const pointer.
VstIntPtr canDo (Vst2Plugin& plugin, const char* question)
{
    std::string text (question);
    return plugin.dispatch (effCanDo, 0, 0, text.data());
}
} // namespace

TEST (Vst2Plugin, SaysItCannotBypassSoHostsBypassItThemselves)
{
    const TestHome home;

    for (const auto* entry : { "VSTPluginMain", "main" })
    {
        SCOPED_TRACE (entry);
        Vst2Plugin plugin (library(), entry), untouched (library(), entry);
        ASSERT_NE (plugin.effect(), nullptr);
        ASSERT_NE (untouched.effect(), nullptr);

        // The answers depend on the exact text: "bypass" is refused with -1, while the misspelt
        // "bypasss" gets 0.
        EXPECT_EQ (canDo (plugin, "bypass"), -1);
        EXPECT_EQ (canDo (plugin, "receiveVstTimeInfo"), 1) << "every other question goes to the framework";
        EXPECT_EQ (canDo (plugin, "bypasss"), 0);

        plugin.prepare (48000.0, 512);
        untouched.prepare (48000.0, 512);
        // The host's bypass call returns 0 and leaves the bypass parameter off.
        EXPECT_EQ (plugin.dispatch (setBypassOpcode, 0, 1), 0) << "the bypass call is refused";
        EXPECT_EQ (plugin.parameter (bypassIndex), 0.0f);

        const auto input = noise (8192, 2, 21);
        const auto output = plugin.process (input, 2, 512);
        EXPECT_GT (maxDifference (output, input), 0.01f) << "the bypass call did not bypass anything";
        // A second instance that never got the call must give identical output, so the refused
        // call left no trace in the processing.
        EXPECT_EQ (output, untouched.process (input, 2, 512));
    }
}

TEST (Vst2Plugin, BypassTakesOnlyOffOrOnFromTheHost)
{
    struct Case
    {
        float sent, readBack;
        const char* display;
    };

    Vst2Plugin plugin (library());
    ASSERT_NE (plugin.effect(), nullptr);

    // Sent values below 0.5 read back as 0 and display Off; 0.5 and above read back as 1 and
    // display On. 0.4999 and 0.5 mark the boundary.
    for (const auto c : { Case { 0.2f, 0.0f, "Off" }, Case { 0.5f, 1.0f, "On" }, Case { 0.412f, 0.0f, "Off" },
                          Case { 0.7f, 1.0f, "On" }, Case { 0.0f, 0.0f, "Off" }, Case { 1.0f, 1.0f, "On" },
                          Case { 0.4999f, 0.0f, "Off" } })
    {
        SCOPED_TRACE (c.sent);
        plugin.setParameter (bypassIndex, c.sent);
        EXPECT_EQ (plugin.parameter (bypassIndex), c.readBack);
        EXPECT_EQ (plugin.text (effGetParamDisplay, bypassIndex), c.display);
    }

    plugin.setParameter (5, 0.412f);
    // Mix is stored in steps of 0.01, so 0.412 reads back as 0.41 rather than being snapped like
    // bypass.
    EXPECT_FLOAT_EQ (plugin.parameter (5), 0.41f) << "other parameters keep their own steps";
}

TEST (Vst2Plugin, RestoredBypassReplacesWhatTheHostSetInBetween)
{
    struct Case
    {
        float savedBypass, setInBetween;
    };

    // Saved states with bypass off and on are each overwritten in between by a value on the other
    // side of 0.5 and by one on the same side.
    for (const auto c : { Case { 0.0f, 0.412f }, Case { 0.0f, 0.7f }, Case { 1.0f, 0.412f }, Case { 1.0f, 0.2f } })
    {
        SCOPED_TRACE (std::to_string (c.savedBypass) + " saved, " + std::to_string (c.setInBetween) + " set");
        Vst2Plugin plugin (library());
        ASSERT_NE (plugin.effect(), nullptr);
        plugin.setParameter (bypassIndex, c.savedBypass);
        const auto saved = plugin.chunk();

        plugin.setParameter (bypassIndex, c.setInBetween);
        plugin.setChunk (saved);
        EXPECT_EQ (plugin.parameter (bypassIndex), c.savedBypass);
        // After the restore the chunk bytes equal the saved ones, so nothing set in between
        // survives.
        EXPECT_EQ (plugin.chunk(), saved);
    }
}

TEST (Vst2Plugin, NonFiniteHostValuesLeaveEveryParameterAsItWas)
{
    Vst2Plugin plugin (library());
    ASSERT_NE (plugin.effect(), nullptr);
    plugin.prepare (48000.0, 512);
    applySettings (plugin);
    plugin.setParameter (bypassIndex, 0.0f);
    const auto values = parameters (plugin);
    const auto chunk = plugin.chunk();

    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
    {
        for (int index = 0; index < numParameters; ++index)
        {
            SCOPED_TRACE (std::to_string (value) + " to parameter " + std::to_string (index));
            plugin.setParameter (index, value);
            EXPECT_EQ (parameters (plugin), values);
        }
    }

    // 1e39 is beyond the largest float, so as a float it would become infinity; every text here
    // must be refused with 0.
    for (const auto* text : { "nan", "inf", "-inf", "NaN", "1e39" })
    {
        for (int index = 0; index < numParameters; ++index)
        {
            SCOPED_TRACE (std::string (text) + " as text for parameter " + std::to_string (index));
            std::string copy (text);
            EXPECT_EQ (plugin.dispatch (effString2Parameter, index, 0, copy.data()), 0);
            EXPECT_EQ (parameters (plugin), values);
        }
    }

    std::string finite ("0.5");
    EXPECT_EQ (plugin.dispatch (effString2Parameter, 5, 0, finite.data()), 1) << "finite texts still go through";
    EXPECT_FLOAT_EQ (plugin.parameter (5), 0.5f);
    // Mix is put back so the chunk comparison after it shows that the refused values left no
    // trace.
    plugin.setParameter (5, values[5]);

    EXPECT_EQ (plugin.chunk(), chunk);
    const auto output = plugin.process (noise (8192, 2, 4), 2, 512);
    EXPECT_TRUE (allFinite (output));
    EXPECT_GT (*std::max_element (output.begin(), output.end()), 0.01f);
}

TEST (Vst2Plugin, HostileChunksAreRefusedOrLeaveEveryParameterAsItWas)
{
    Vst2Plugin plugin (library());
    ASSERT_NE (plugin.effect(), nullptr);
    plugin.prepare (48000.0, 256);
    applySettings (plugin);
    const auto values = parameters (plugin);

    for (const auto& hostile : hostileStates())
    {
        SCOPED_TRACE (hostile.what);
        const auto before = plugin.chunk();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        plugin.setChunk (hostStateBlob (hostile.text));
        // Each hostile state must be handled in under a second.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);

        EXPECT_EQ (parameters (plugin), values);

        // States marked valuesOnly are checked on the parameter values alone; all others must also
        // leave the chunk bytes unchanged.
        if (! hostile.valuesOnly)
        {
            EXPECT_EQ (plugin.chunk(), before);
        }

        const auto output = plugin.process (noise (2048, 2, 5), 2, 256);
        EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float x) { return std::isfinite (x); }));
    }
}

// No window is ever opened here: the host's "bypass" alone decides.
TEST (Vst2Plugin, BypassFromTheHostBypassesWithoutAWindowAndTravelsWithTheChunk)
{
    const TestHome home;
    const auto input = noise (8192, 2, 31);
    // Compares raw bits, which is stricter than float equality: it also tells -0 from +0 and
    // matches NaN payloads.
    const auto sameBits = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    };

    Vst2Plugin plugin (library());
    ASSERT_NE (plugin.effect(), nullptr);
    plugin.prepare (48000.0, 512);
    plugin.setParameter (bypassIndex, 1.0f);
    // With bypass on, the output must be the input bit for bit.
    EXPECT_TRUE (sameBits (plugin.process (input, 2, 512), input)) << "bypassed by the host";
    const auto savedBypassed = plugin.chunk();

    plugin.setParameter (bypassIndex, 0.0f);
    EXPECT_GT (maxDifference (plugin.process (input, 2, 512), input), 0.01f) << "running again";

    Vst2Plugin restored (library());
    ASSERT_NE (restored.effect(), nullptr);
    restored.prepare (48000.0, 512);
    restored.setChunk (savedBypassed);
    EXPECT_EQ (restored.parameter (bypassIndex), 1.0f);
    // A new instance given the chunk saved while bypassed must come up bypassed and pass the input
    // through unchanged, with no editor ever opened.
    EXPECT_TRUE (sameBits (restored.process (input, 2, 512), input)) << "project saved bypassed";
}
