// The check of state texts from outside and what it lets through: the program's own
// output always passes again, foreign preset roots keep their values, repeated
// attributes and texts past the bounds are refused, and every state that is taken saves
// and reads back in every form the program writes.

#include "HostileStates.h"
#include "ProcessorProbe.h"
#include "TestHome.h"
#include "XmlTextCheck.h"
#include "zel_ids.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace
{
std::vector<float> valuesOf (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

juce::MemoryBlock hostStateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

std::string textOf (const juce::MemoryBlock& blob)
{
    return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}

bool passes (const std::string& text)
{
    return isSafeXmlText (text.data(), text.size());
}

std::string repeated (const std::string& part, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

std::string attributes (int count, const std::string& value = "1")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"" + value + "\"";
    return text;
}

std::string stateWith (const std::string& rootAttributes, const std::string& content)
{
    return "<state" + rootAttributes + "><PARAM id=\"mix\" value=\"0.5\"/>" + content + "</state>";
}

juce::File presetFolderOf (const PluginProcessor& processor)
{
    return processor.presetManager->presetFolder;
}

// Asks the processor's request poll to write its whole state to file, or to load file.
void requestSave (PluginProcessor& processor, const juce::File& file)
{
    processor.globalData->presetSavePath = file.getFullPathName();
    processor.globalData->presetSaveRequested = true;
    processor.timerCallback();
}

void requestLoad (PluginProcessor& processor, const juce::File& file)
{
    processor.globalData->presetLoadPath = file.getFullPathName().toStdString();
    processor.globalData->keepMixOnLoad = false;
    processor.globalData->presetLoadRequested = true;
    processor.timerCallback();
}
} // namespace

TEST (XmlTextCheck, ReferencesToEveryCharacterAStringCanHoldPass)
{
    // The framework's writer escapes every character outside plain ASCII, lone surrogates
    // from CESU-8 file names and the values above U+10FFFF its UTF-8 decoder makes of
    // invalid bytes included; its reader turns each back into the same string.
    const std::pair<const char*, bool> references[] {
        { "&#1;", true }, { "&#55357;&#56832;", true }, { "&#xD800;", true }, { "&#xDFFF;", true },
        { "&#1114111;", true }, { "&#x110000;", true }, { "&#4194303;", true }, { "&#x3FFFFF;", true },
        { "&#0;", false }, { "&#x0;", false }, { "&#4194304;", false }, { "&#x400000;", false },
        { "&#x0003FFFF;", false }, { "&#;", false }, { "&#x;", false }, { "&#12a;", false },
    };

    for (const auto& [reference, accepted] : references)
    {
        SCOPED_TRACE (reference);
        EXPECT_EQ (passes (stateWith (std::string (" presetName=\"") + reference + "\"", {})), accepted);
        EXPECT_EQ (passes (stateWith ({}, reference)), accepted);
    }
}

TEST (XmlTextCheck, RepeatedAttributeNamesAreRefusedAndCaseMatters)
{
    const std::pair<const char*, bool> cases[] {
        { "<state a=\"1\" b=\"2\" a=\"3\"/>", false },
        { "<state presetName=\"x\" DEVICE_IP=\"\" b=\"1\" c=\"2\" presetName=\"y\"><PARAM id=\"mix\" value=\"0.5\"/></state>", false },
        { "<state><PARAM id=\"mix\" value=\"0.5\" note=\"\" id=\"size\"/></state>", false },
        { "<state><PARAM id=\"mix\" id=\"mix\" value=\"0.5\"/></state>", false },
        { "<state Value=\"1\" value=\"2\"><PARAM id=\"mix\" ID=\"size\" value=\"0.5\" VALUE=\"0.1\"/></state>", true },
        { "<state a=\"1\"><PARAM a=\"1\" id=\"mix\" value=\"0.5\"/><PARAM a=\"1\" id=\"size\" value=\"0.5\"/></state>", true },
    };

    for (const auto& [text, accepted] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (passes (text), accepted);
    }
}

TEST (XmlTextCheck, EachBoundLetsItsLimitInAndRefusesOneMore)
{
    struct Case
    {
        const char* bound;
        std::string atLimit, pastLimit;
    };

    const auto elements = [] (int count) { return stateWith ({}, repeated ("<E/>", count - 2)); };
    const auto textOfBytes = [] (size_t bytes) { return "<state>" + std::string (bytes - 15, ' ') + "</state>"; };

    const Case cases[] {
        { "64 elements", elements (64), elements (65) },
        { "32 attributes on the root", stateWith (attributes (32), {}), stateWith (attributes (33), {}) },
        { "32 attributes on an element", stateWith ({}, "<E" + attributes (32) + "/>"), stateWith ({}, "<E" + attributes (33) + "/>") },
        { "4096 references in a text run", stateWith ({}, repeated ("&amp;", 4096)), stateWith ({}, repeated ("&amp;", 4097)) },
        { "4096 references in a value", stateWith (" a=\"" + repeated ("&#9;", 4096) + "\"", {}),
          stateWith (" a=\"" + repeated ("&#9;", 4097) + "\"", {}) },
        { "4096 characters written as references in a value", stateWith (" a=\"" + std::string (4096, '\t') + "\"", {}),
          stateWith (" a=\"" + std::string (4097, '\t') + "\"", {}) },
        { "256 KiB of text", textOfBytes (256 << 10), textOfBytes ((256 << 10) + 1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bound);
        EXPECT_TRUE (passes (c.atLimit));
        EXPECT_FALSE (passes (c.pastLimit));
    }
}

namespace
{
// A text of random characters: plain ASCII, the ones the writer escapes, lone
// surrogates, the rest of the BMP and the supplementary planes.
juce::String randomText (juce::Random& random, int maxLength)
{
    std::vector<juce::juce_wchar> characters;

    for (int i = random.nextInt (maxLength + 1); --i >= 0;)
    {
        switch (random.nextInt (5))
        {
            case 0: characters.push_back (1 + random.nextInt (0x7F)); break;
            case 1: characters.push_back (0xD800 + random.nextInt (0x800)); break;
            case 2: characters.push_back (0x80 + random.nextInt (0xD800 - 0x80)); break;
            case 3: characters.push_back (0xE000 + random.nextInt (0x10000 - 0xE000)); break;
            default: characters.push_back (0x10000 + random.nextInt (0x110000 - 0x10000)); break;
        }
    }

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

bool sameBytes (const juce::var& a, const juce::var& b)
{
    const auto x = a.toString(), y = b.toString();
    return x.getNumBytesAsUTF8() == y.getNumBytesAsUTF8() && std::memcmp (x.toRawUTF8(), y.toRawUTF8(), x.getNumBytesAsUTF8()) == 0;
}

// Saves the processor's host state, restores it on a fresh processor and checks that
// every parameter, the preset name and the device text came back unchanged.
void expectHostStateRoundTrip (PluginProcessor& source)
{
    const auto blob = hostStateOf (source);
    const auto target = makeProcessor();
    target->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (valuesOf (*target), valuesOf (source));

    for (const auto* property : { "presetName", "DEVICE_IP" })
    {
        SCOPED_TRACE (property);
        EXPECT_TRUE (target->parameterState.state.hasProperty (property));
        EXPECT_TRUE (sameBytes (target->parameterState.state[property], source.parameterState.state[property]));
    }
}
} // namespace

TEST (StateRoundTrip, NamesAndDeviceTextsOfAnyCharactersComeBackByteForByte)
{
    const TestHome home;
    juce::Random random (20240611);
    auto source = makeProcessor();

    const juce::String fixed[] {
        juce::String (juce::CharPointer_UTF8 ("Emoji \xed\xa0\xbd\xed\xb8\x80")),
        juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 2047),
        juce::String::repeatedString ("\"", 4095),
    };

    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE (round);
        const auto name = round < (int) std::size (fixed) ? fixed[round] : randomText (random, 80);

        for (auto* parameter : source->getParameters())
            parameter->setValueNotifyingHost (parameter->isDiscrete() ? (float) random.nextBool() : random.nextFloat());

        source->parameterState.state.setProperty ("presetName", name, nullptr);
        source->parameterState.state.setProperty (ZEL::IDs::DEVICE_IP, randomText (random, 40), nullptr);
        expectHostStateRoundTrip (*source);
    }
}

TEST (StateRoundTrip, PresetNamesFromFileNamesWithInvalidUtf8ComeBackByteForByte)
{
    const TestHome home;
    auto processor = makeProcessor();
    const auto folder = presetFolderOf (*processor);

    // Lone surrogates in CESU-8, sequences beyond U+10FFFF, a cut-off sequence and stray
    // bytes, one file at a time. The list shows each under the name the framework decodes
    // from its bytes; the last two decode to names whose UTF-8 is other bytes, so no file
    // is found under them.
    const struct
    {
        const char* fileName;
        bool foundAgain;
    } cases[] { { "\xf4\x90\x80\x80 high", true }, { "\xf8\x88\x80\x80 five", true }, { "\xff\xfe stray", false },
                { "\xc3( pair", false }, { "Emoji \xed\xa0\xbd\xed\xb8\x80", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (juce::CharPointer_UTF8 (c.fileName)));
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        const auto path = folder.getFullPathName().toStdString() + "/" + c.fileName + ".fxb";
        const auto text = std::string ("<state><PARAM id=\"mix\" value=\"0.25\"/></state>");
        const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (descriptor, 0);
        ASSERT_EQ (::write (descriptor, text.data(), text.size()), (ssize_t) text.size());
        ::close (descriptor);

        const auto names = processor->presetManager->getAllPresets();
        ASSERT_EQ (names.size(), 1);
        const auto name = names[0];

        setParameter (*processor, "mix", 0.75f);
        processor->presetManager->setCurrentPresetName ("Before");
        processor->presetManager->loadPreset (name);
        EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), c.foundAgain ? 0.25f : 0.75f);
        EXPECT_EQ (processor->presetManager->getCurrentPresetName(), c.foundAgain ? name : "Before");

        // Named as a save names it, whether or not the load found the file.
        processor->presetManager->setCurrentPresetName (name);
        processor->parameterState.state.setProperty (ZEL::IDs::DEVICE_IP, name, nullptr);
        expectHostStateRoundTrip (*processor);
    }

    // The device entry just set ended the current preset; the last file, Emoji, is the only one left.
    processor->presetManager->loadPreset (processor->presetManager->getAllPresets()[0]);
    EXPECT_NE (textOf (hostStateOf (*processor)).find ("presetName=\"Emoji &#55357;&#56832;\""), std::string::npos);
}

namespace
{
// The preset file as the save writes it: no device entries, indented, CR LF, attributes wrapped.
std::string presetFileText (PluginProcessor& processor)
{
    auto copy = processor.parameterState.copyState();
    copy.removeChild (copy.getChildWithName (ZEL::IDs::DEVICE_IP_LIST), nullptr);
    copy.removeProperty (ZEL::IDs::DEVICE_IP, nullptr);
    juce::MemoryOutputStream text;
    copy.createXml()->writeTo (text, {});
    return text.toString().toStdString();
}

// The standalone program's settings file: the host state in base64 beside the audio setup.
juce::File settingsFileHolding (const juce::MemoryBlock& hostState, const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (file, options);

    juce::XmlElement audioSetup ("DEVICESETUP");
    audioSetup.setAttribute ("deviceType", "ALSA");
    audioSetup.setAttribute ("audioOutputDeviceName", "Built-in Audio Analog Stereo");
    audioSetup.setAttribute ("audioDeviceRate", 48000.0);
    audioSetup.setAttribute ("audioDeviceBufferSize", 512);

    // A studio's worth of enabled MIDI inputs, an element each.
    for (int i = 0; i < 200; ++i)
    {
        auto* input = audioSetup.createNewChildElement ("MIDIINPUT");
        input->setAttribute ("name", juce::String::fromUTF8 ("Klaviatur \xc3\x9c") + juce::String (i));
        input->setAttribute ("identifier", "hw:" + juce::String (i) + ",0,0");
    }

    settings.setValue ("audioSetup", &audioSetup);
    settings.setValue ("shouldMuteInput", true);
    settings.setValue ("filterState", hostState.toBase64Encoding());
    settings.saveIfNeeded();
    return file;
}

std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    return content.toString().toStdString();
}

// Saves the source's state in every form the program writes (host state, preset file,
// request file, the standalone's settings file) and checks that each passes the check
// and loads every value again on a fresh processor.
void expectEveryFormReadsBack (PluginProcessor& source, const TestHome& home)
{
    const auto values = valuesOf (source);

    const auto hostState = hostStateOf (source);
    EXPECT_TRUE (passes (textOf (hostState)));
    auto reopened = makeProcessor();
    reopened->setStateInformation (hostState.getData(), (int) hostState.getSize());
    EXPECT_EQ (valuesOf (*reopened), values);
    EXPECT_EQ (hostStateOf (*reopened), hostState);

    const auto preset = presetFileText (source);
    EXPECT_TRUE (passes (preset));
    ASSERT_TRUE (presetFolderOf (*reopened).getChildFile ("Saved.fxb").replaceWithText (preset));
    reopened = makeProcessor();
    reopened->presetManager->loadPreset ("Saved");
    EXPECT_EQ (valuesOf (*reopened), values);
    EXPECT_EQ (reopened->presetManager->getCurrentPresetName(), "Saved");

    // A request to save over an existing file asks first.
    const auto requestFile = home.folder().getChildFile ("request.xml");
    requestFile.deleteFile();
    requestSave (source, requestFile);
    EXPECT_TRUE (passes (contentOf (requestFile)));
    reopened = makeProcessor();
    requestLoad (*reopened, requestFile);
    EXPECT_EQ (valuesOf (*reopened), values);

    const auto settingsText = contentOf (settingsFileHolding (hostState, home.folder().getChildFile ("standalone.settings")));
    EXPECT_TRUE (isSafeSettingsXmlText (settingsText.data(), settingsText.size()));
    EXPECT_NE (settingsText.find ("filterState"), std::string::npos);
}

// Restores the text as a host state; when the processor takes it, every form must read
// back with the state's own preset name and with the costliest one a save can give it:
// a path of 4095 bytes, each written 6 bytes long. True when it was taken.
bool restoreAndExpectEveryFormReadsBack (PluginProcessor& source, const std::string& text, const TestHome& home)
{
    const auto blob = hostStateBlob (text);

    if (! source.restoreState (blob.data(), (int) blob.size()))
        return false;

    // Values other than the ones restored, whose texts are long, so that the framework
    // writes each one into the child that carries its parameter's id.
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost (parameter->isDiscrete() ? 1.0f - parameter->getValue() : 0.1234567f);

    {
        SCOPED_TRACE ("its own preset name");
        expectEveryFormReadsBack (source, home);
    }

    SCOPED_TRACE ("the costliest preset name a save gives");
    source.presetManager->setCurrentPresetName (juce::String::repeatedString ("\"", 4095));
    expectEveryFormReadsBack (source, home);
    return true;
}
} // namespace

TEST (StateRoundTrip, EveryStateTakenSavesAndReadsBackInEveryForm)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool taken;
    };

    const auto foreignElements = [] (int count) { return "<state>" + repeated ("<E a=\"1\"/>", count) + "</state>"; };

    const Case cases[] {
        { "the costliest state taken", costliestAcceptedState(), true },
        { "a preset name of 4095 quotes beside 30 attributes and the DEVICE_IP a preset load adds",
          "<state presetName=\"" + repeated ("&quot;", 4095) + "\"" + attributes (30, std::string (4000, 'v')) + "/>", true },
        { "32 root attributes but no DEVICE_IP", "<state presetName=\"\"" + attributes (31) + "/>", false },
        { "54 foreign elements and no PARAM: the program adds eight, a preset load a DEVICE_IP_LIST",
          foreignElements (54), true },
        { "55 foreign elements and no PARAM", foreignElements (55), false },
        { "32 root attributes but no preset name, which a save adds", "<state" + attributes (32) + "/>", false },
        { "a written form that leaves no room for a preset name",
          "<state a=\"" + std::string ((192 << 10) - 2000, 'v') + "\"/>", false },
        { "almost 1 MiB of characters written as references and no PARAM",
          "<state note=\"" + repeated ("\xc3\xa9", (1 << 19) - 100) + "\"/>", false },
        { "almost 1 MiB of references over many values and no PARAM",
          "<state>" + repeated ("<E" + attributes (32, repeated ("&#1;", 128)) + "/>", 63) + "</state>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TestHome home;
        auto source = makeProcessor();

        // A state that is taken must read back in every form, whether it was meant to be taken or not.
        EXPECT_EQ (restoreAndExpectEveryFormReadsBack (*source, c.text, home), c.taken);
    }
}

namespace
{
// The most filler bytes with which the processor still takes a shape, found by bisection
// (taking shrinks with the filler), from 0 (taken) to 256 KiB (past the text bound).
size_t largestTakenFiller (const std::function<std::string (size_t)>& shape)
{
    auto processor = makeProcessor();
    size_t taken = 0, refused = 256 << 10;

    while (refused - taken > 1)
    {
        const auto middle = (taken + refused) / 2;
        const auto blob = hostStateBlob (shape (middle));
        (processor->restoreState (blob.data(), (int) blob.size()) ? taken : refused) = middle;
    }

    return taken;
}
} // namespace

TEST (StateRoundTrip, StatesJustUnderTheWrittenBoundReadBackOrAreRefusedAtOnce)
{
    // Two shapes whose saved form outgrows what their text shows: a preset name costlier
    // than any a save gives, and children of another type that carry a parameter's id,
    // into which the framework writes the parameter's value.
    const auto longName = [] (size_t bytes) { return "<state presetName=\"" + std::string (bytes, 'A') + "\"/>"; };
    const auto idChildren = [] (size_t bytes)
    {
        std::string children;
        for (const char* id : { "bypass", "decay", "density", "input", "mix", "output", "pre-delay", "size" })
            children += "<q id=\"" + std::string (id) + "\"/>";
        return "<state a=\"" + std::string (bytes, 'v') + "\">" + children + "</state>";
    };

    const std::pair<const char*, std::function<std::string (size_t)>> shapes[] {
        { "a long preset name", longName }, { "children carrying parameter ids", idChildren }
    };

    const TestHome home;
    juce::Random random (20261213);

    for (const auto& [what, shape] : shapes)
    {
        SCOPED_TRACE (what);

        // Far above any real state, yet well inside the bound once the costliest saved name is counted.
        const auto largest = largestTakenFiller (shape);
        EXPECT_GT (largest, (size_t) 160000);

        for (int round = 0; round < 40; ++round)
        {
            const auto bytes = largest - 500 + (size_t) random.nextInt (1000);
            SCOPED_TRACE (bytes);
            auto source = makeProcessor();
            restoreAndExpectEveryFormReadsBack (*source, shape (bytes), home);
        }
    }
}

TEST (StateRoundTrip, ANumberTextTheFrameworkCannotReadSafelyLeavesItsParameter)
{
    const TestHome home;

    // The mix each value text leaves, from 0.3 before: long exponents and texts past 64
    // characters leave it, whatever the framework's writer makes passes.
    const std::pair<std::string, float> cases[] {
        { "1e99999999999", 0.3f }, { "-1e99999999999", 0.3f }, { "1e-99999999999", 0.3f }, { "0.5e+99999", 0.3f },
        { "0.25" + std::string (61, '0'), 0.3f }, { "0.25" + std::string (60, '0'), 0.25f },
        { "5e-00000000000000000000001", 0.5f }, { "2.5000000000000001e-01", 0.25f },
        { "7.4999999999999997e-01", 0.75f }, { "-1.0000000000000001e-305", 0.0f },
    };

    for (const auto& [value, mix] : cases)
    {
        SCOPED_TRACE (value);
        const auto text = "<state><PARAM id=\"mix\" value=\"" + value + "\"/><PARAM id=\"size\" value=\"0.5\"/></state>";

        auto processor = makeProcessor();
        setParameter (*processor, "mix", 0.3f);
        const auto blob = hostStateBlob (text);
        processor->setStateInformation (blob.data(), (int) blob.size());
        EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), mix);
        EXPECT_FLOAT_EQ (getParameter (*processor, "size"), 0.5f);

        processor = makeProcessor();
        setParameter (*processor, "mix", 0.3f);
        ASSERT_TRUE (presetFolderOf (*processor).getChildFile ("Number.fxb").replaceWithText (text));
        processor->presetManager->loadPreset ("Number");
        EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), mix);
        EXPECT_FLOAT_EQ (getParameter (*processor, "size"), 0.5f);
    }
}

TEST (ForeignPresetRoot, ARequestedFileOfAnotherRootLoadsItsValuesAndTheProjectKeepsThemAndTheRootState)
{
    const TestHome home;

    for (const char* root : { "Preset", "STATE", "settings" })
    {
        SCOPED_TRACE (root);
        const auto file = home.folder().getChildFile ("old.fxb");
        ASSERT_TRUE (file.replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<") + root
                                           + " presetName=\"Old\" extra=\"kept\">\r\n  <PARAM id=\"mix\" value=\"0.25\"/>\r\n"
                                             "  <PARAM id=\"size\" value=\"0.5\"/>\r\n  <DEVICE_IP_LIST/>\r\n</"
                                           + root + ">\r\n"));

        auto processor = makeProcessor();
        setParameter (*processor, "decay", 0.7f);
        requestLoad (*processor, file);

        EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), 0.25f);
        EXPECT_FLOAT_EQ (getParameter (*processor, "size"), 0.5f);
        EXPECT_FLOAT_EQ (getParameter (*processor, "decay"), 0.7f);
        EXPECT_EQ (processor->parameterState.state.getType().toString(), "state");
        EXPECT_EQ (processor->presetManager->getCurrentPresetName(), "Old");
        EXPECT_EQ (processor->parameterState.state["extra"].toString(), "kept");

        const auto hostState = hostStateOf (*processor);
        EXPECT_EQ (textOf (hostState).find ("<state "), textOf (hostState).find ('<', 1));
        const auto reopened = makeProcessor();
        reopened->setStateInformation (hostState.getData(), (int) hostState.getSize());
        EXPECT_EQ (valuesOf (*reopened), valuesOf (*processor));
        EXPECT_EQ (reopened->parameterState.state["extra"].toString(), "kept");
    }
}
