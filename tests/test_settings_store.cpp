// The values of a settings file that the framework decodes are held to what it writes
// there: a value that breaks its rule is dropped as the store reads the file (and left
// out when it next saves it), every other value is kept, and everything the framework's
// own writers put there is taken whole.

#include "PluginProcessor.h"
#include "ProcessorProbe.h"
#include "SettingsStore.h"
#include "TestHome.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <vector>

namespace
{
juce::PropertiesFile::Options frameworkOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

bool writeAsFramework (const juce::File& file, const juce::StringPairArray& values)
{
    juce::PropertiesFile framework (file, frameworkOptions());

    for (const auto& key : values.getAllKeys())
        framework.setValue (key, values[key]);

    return framework.save();
}

juce::StringPairArray readAsFramework (const juce::File& file)
{
    return juce::PropertiesFile (file, frameworkOptions()).getAllProperties();
}

// The keys whose values differ or that only one side holds, so that a failure names them.
juce::String differingKeys (const juce::StringPairArray& actual, const juce::StringPairArray& expected)
{
    juce::StringArray keys;

    for (const auto& key : expected.getAllKeys())
        if (! actual.containsKey (key) || actual[key] != expected[key])
            keys.add (key);

    for (const auto& key : actual.getAllKeys())
        if (! expected.containsKey (key))
            keys.add (key);

    return keys.joinIntoString (", ");
}

juce::String singleLine (const juce::XmlElement& element)
{
    return element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

juce::String processorState()
{
    juce::MemoryBlock state;
    makeProcessor()->getStateInformation (state);
    return state.toBase64Encoding();
}

juce::String utf8Bytes (int numBytes)
{
    // "ü" takes two bytes, so an odd count ends in one plain character.
    return "/" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xbc"), (numBytes - 1) / 2)
           + juce::String::repeatedString ("a", (numBytes - 1) % 2);
}

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

// A file as the standalone program leaves it, with every value it reads.
juce::StringPairArray ordinaryValues()
{
    juce::StringPairArray values;
    values.set ("audioSetup",
                "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:CARD=e12345,DEV=0\" "
                "audioInputDeviceName=\"hw:CARD=e12345,DEV=0\" audioDeviceRate=\"48000.0\" "
                "audioDeviceBufferSize=\"256\" audioDeviceInChans=\"11\" audioDeviceOutChans=\"101\">"
                "<MIDIINPUT name=\"Keys\" identifier=\"20-0\"/></DEVICESETUP>");
    values.set ("filterState", processorState());
    values.set ("shouldMuteInput", "0");
    values.set ("lastStateFile", "/home/user/Nebelgrund/Hall.state");
    values.set ("windowX", "-12");
    values.set ("windowY", "300");
    values.set ("scaleFactor", "1.2999999523162842");
    return values;
}

juce::String traceOf (const juce::String& name, const juce::String& value)
{
    return name + "=\"" + value.substring (0, 40) + (value.length() > 40 ? "...\" (" + juce::String (value.length()) + " characters)" : "\"");
}

// This machine may have no sound card: one device with 4096 channels lets the framework's
// device manager write a whole audio setup, masks and all, as it would for a real one.
constexpr int manyChannels = 4096;
const char* const manyChannelName = "Many e12345 1e99999999999";

class ManyChannelDevice final : public juce::AudioIODevice
{
public:
    ManyChannelDevice() : juce::AudioIODevice (manyChannelName, "Many") {}

    juce::StringArray getOutputChannelNames() override { return channelNames(); }
    juce::StringArray getInputChannelNames() override { return channelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0, 192000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 4096 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        inputs = ins;
        outputs = outs;
        sampleRate = rate;
        bufferSize = size;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    static juce::StringArray channelNames()
    {
        juce::StringArray names;

        for (int i = 1; i <= manyChannels; ++i)
            names.add (juce::String (i));

        return names;
    }

    juce::BigInteger inputs, outputs;
    double sampleRate = 0.0;
    int bufferSize = 0;
    bool opened = false, playing = false;
};

class ManyChannelDeviceType final : public juce::AudioIODeviceType
{
public:
    ManyChannelDeviceType() : juce::AudioIODeviceType ("Many") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { manyChannelName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new ManyChannelDevice(); }
};

class SettingsValues : public testing::Test
{
protected:
    const TestHome home;
    const juce::File file = home.folder().getChildFile ("Nebelgrund.settings");
    const juce::StringPairArray ordinary = ordinaryValues();
};
} // namespace

TEST_F (SettingsValues, AValueThatBreaksItsRuleIsDroppedAndTheRestOfTheFileKept)
{
    struct Case
    {
        const char* key;
        juce::String value;
        bool kept;
    };

    // The largest state: a blob of 8 + 256 KiB + 1 bytes, 349,538 characters.
    const auto largestState = "262153." + repeated ("A", 349538);

    const Case cases[] {
        { "filterState", "-5.AAAA", false }, // a negative size
        { "filterState", "4294967295.AAAA", false }, // beyond any state, and an int
        { "filterState", "262154." + repeated ("A", 349539), false }, // a byte more than a state
        { "filterState", largestState, true },
        { "filterState", "0.", true }, // what the framework writes for no bytes
        { "filterState", "3.+9z.", true },
        { "filterState", "3.AAA", false }, // 3 bytes take 4 characters
        { "filterState", "3.AAAAA", false },
        { "filterState", "3.AA/A", false }, // outside the alphabet (read as 0)
        { "filterState", "3.AA A", false },
        { "filterState", juce::String::fromUTF8 ("3.AA\xc3\x84" "A"), false },
        { "filterState", " 3.AAAA", false }, // not a plain decimal size
        { "filterState", "+3.AAAA", false },
        { "filterState", "3e0.AAAA", false },
        { "filterState", ".AAAA", false },
        { "filterState", "3AAAA", false },
        { "filterState", "", false },
        { "windowX", "-2147483648", false }, // INT_MIN
        { "windowX", "2147483647", false }, // the window's right edge would overflow an int
        { "windowX", "-1000000", true }, // far beyond any screen
        { "windowX", "1000000", true },
        { "windowX", "1000001", false },
        { "windowX", "-1000001", false },
        { "windowY", "99999999999", false },
        { "windowY", "1e99999999999", false },
        { "windowY", "12px", false },
        { "windowY", "1.0", false },
        { "windowY", "", false },
        { "windowY", "-", false },
        { "windowY", " 5", false },
        { "windowY", repeated ("0", 64) + "5", false }, // longer than a number's text
        { "shouldMuteInput", "-2147483648", false },
        { "shouldMuteInput", "2147483648", false },
        { "shouldMuteInput", "-2147483647", true }, // the framework reads any int as a bool
        { "shouldMuteInput", "1", true },
        { "scaleFactor", "1e99999999999", false },
        { "scaleFactor", "1e308", true },
        { "lastStateFile", utf8Bytes (4096), true },
        { "lastStateFile", utf8Bytes (4097), false },
        { "lastStateFile", "/home/user/1e99999999999 -2147483648.state", true }, // a path, not a number
        { "someOtherKey", utf8Bytes (4096), true },
        { "someOtherKey", utf8Bytes (4097), false },
        { "audioSetup", "", true }, // what the framework writes for no setup
        { "audioSetup", "ALSA", false }, // not a setup the framework could read
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (traceOf (c.key, c.value));
        auto values = ordinary;
        values.set (c.key, c.value);
        ASSERT_TRUE (writeAsFramework (file, values));

        auto expected = readAsFramework (file);
        ASSERT_EQ (expected[c.key], c.value);

        if (! c.kept)
            expected.remove (c.key);

        {
            SettingsStore store (file);
            EXPECT_EQ (differingKeys (store.getAllProperties(), expected), "");
        }

        // The store saved the file without what it dropped.
        EXPECT_EQ (differingKeys (readAsFramework (file), expected), "");
    }
}

TEST_F (SettingsValues, AnAudioSetupLosesOnlyTheAttributesThatBreakTheirRules)
{
    struct Case
    {
        const char* element;
        const char* attribute;
        juce::String value;
        bool kept;
    };

    const Case cases[] {
        { "DEVICESETUP", "audioDeviceInChans", repeated ("1", 2080000), false },
        { "DEVICESETUP", "audioDeviceOutChans", repeated ("1", 2080000), false },
        { "DEVICESETUP", "audioDeviceInChans", repeated ("1", 4096), true },
        { "DEVICESETUP", "audioDeviceInChans", "1" + repeated ("0", 4096), false },
        { "DEVICESETUP", "audioDeviceOutChans", "0", true },
        { "DEVICESETUP", "audioDeviceOutChans", "", false },
        { "DEVICESETUP", "audioDeviceOutChans", "1 1", false },
        { "DEVICESETUP", "audioDeviceOutChans", "-11", false },
        { "DEVICESETUP", "audioDeviceOutChans", "12", false },
        { "DEVICESETUP", "audioDeviceRate", "1e99999999999", false },
        { "DEVICESETUP", "audioDeviceRate", "192000.0", true },
        { "DEVICESETUP", "audioDeviceBufferSize", "-2147483648", false },
        { "DEVICESETUP", "audioDeviceBufferSize", "2147483647", true },
        { "DEVICESETUP", "audioDeviceBufferSize", "512.0", false },
        // Names are held to their length only: they may look like numbers.
        { "DEVICESETUP", "audioOutputDeviceName", "Card e12345 1e99999999999 -2147483648", true },
        { "DEVICESETUP", "audioOutputDeviceName", utf8Bytes (4096), true },
        { "DEVICESETUP", "audioOutputDeviceName", utf8Bytes (4097), false },
        { "DEVICESETUP", "deviceType", utf8Bytes (4097), false },
        { "DEVICESETUP", "defaultMidiOutput", utf8Bytes (4097), false },
        { "MIDIINPUT", "name", utf8Bytes (4097), false },
        { "MIDIINPUT", "identifier", "1e99999999999", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (traceOf (juce::String (c.element) + " " + c.attribute, c.value));
        const auto setup = juce::parseXML (ordinary["audioSetup"]);
        ASSERT_NE (setup, nullptr);
        auto* element = setup->hasTagName (c.element) ? setup.get() : setup->getChildByName (c.element);
        ASSERT_NE (element, nullptr);
        element->setAttribute (c.attribute, c.value);

        auto values = ordinary;
        values.set ("audioSetup", singleLine (*setup));
        ASSERT_TRUE (writeAsFramework (file, values));

        auto expected = readAsFramework (file);

        if (! c.kept)
        {
            element->removeAttribute (c.attribute);
            expected.set ("audioSetup", singleLine (*setup));
        }

        {
            SettingsStore store (file);
            EXPECT_EQ (differingKeys (store.getAllProperties(), expected), "");
        }

        EXPECT_EQ (differingKeys (readAsFramework (file), expected), "");
    }
}

// The framework writes an XML value as an element; one kept as text is read the same way.
TEST_F (SettingsValues, AnAudioSetupStoredAsTextIsHeldToTheSameRules)
{
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP "
                                       "audioDeviceRate=&quot;1e99999999999&quot; deviceType=&quot;ALSA&quot;/&gt;\"/>"
                                       "<VALUE name=\"windowX\" val=\"-12\"/></PROPERTIES>"));

    SettingsStore store (file);
    EXPECT_EQ (store.getValue ("audioSetup"), "<DEVICESETUP deviceType=\"ALSA\"/>");
    EXPECT_EQ (store.getValue ("windowX"), "-12");
}

// Stored states of every length modulo 3 (so every padding of the last character) and of
// the largest size, as the framework encodes them, come back byte for byte.
TEST_F (SettingsValues, EveryStateTheFrameworkStoresIsTakenBackWhole)
{
    juce::Random random (24);
    std::vector<size_t> sizes { 1000, 65537, 8 + (256 << 10) + 1 };

    for (size_t size = 0; size < 70; ++size)
        sizes.push_back (size);

    for (const auto size : sizes)
    {
        SCOPED_TRACE (size);
        juce::MemoryBlock state (size);
        random.fillBitsRandomly (state.getData(), state.getSize());

        auto values = ordinary;
        values.set ("filterState", state.toBase64Encoding());
        ASSERT_TRUE (writeAsFramework (file, values));

        SettingsStore store (file);
        EXPECT_EQ (differingKeys (store.getAllProperties(), values), "");

        juce::MemoryBlock decoded;
        ASSERT_TRUE (decoded.fromBase64Encoding (store.getValue ("filterState")));
        // Not MemoryBlock's ==, which hands empty blocks' null data to memcmp.
        EXPECT_TRUE (std::equal (decoded.begin(), decoded.end(), state.begin(), state.end()));
    }
}

// What the standalone program's holder stores, through the framework's own writers: the
// device manager's audio setup (4096 channels, a MIDI input that is gone), the muted
// input, the state, the last state file and the window place.
TEST_F (SettingsValues, AFileTheFrameworkWritesIsTakenWhole)
{
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::make_unique<ManyChannelDeviceType>());

    juce::BigInteger everyChannel;
    everyChannel.setRange (0, manyChannels, true);
    const auto setupText = "<DEVICESETUP deviceType=\"Many\" audioOutputDeviceName=\"" + juce::String (manyChannelName)
                           + "\" audioInputDeviceName=\"" + manyChannelName + "\" audioDeviceRate=\"192000.0\" audioDeviceInChans=\""
                           + everyChannel.toString (2) + "\" audioDeviceOutChans=\"" + everyChannel.toString (2)
                           + "\"><MIDIINPUT name=\"" + utf8Bytes (4096) + "\" identifier=\"128-0\"/></DEVICESETUP>";
    const auto setup = juce::parseXML (setupText);
    ASSERT_NE (setup, nullptr);
    ASSERT_EQ (devices.initialise (0, 0, setup.get(), false), "");

    // A change makes the manager write its setup anew, with the MIDI input it could not open.
    auto changed = devices.getAudioDeviceSetup();
    changed.bufferSize = 4096;
    ASSERT_EQ (devices.setAudioDeviceSetup (changed, true), "");
    const auto written = devices.createStateXml();
    ASSERT_NE (written, nullptr);
    ASSERT_EQ (written->getStringAttribute ("audioDeviceInChans").length(), manyChannels);
    ASSERT_EQ (written->getStringAttribute ("audioDeviceBufferSize"), "4096");
    ASSERT_NE (written->getChildByName ("MIDIINPUT"), nullptr);

    {
        juce::PropertiesFile framework (file, frameworkOptions());
        framework.setValue ("audioSetup", written.get());
        framework.setValue ("shouldMuteInput", true);
        framework.setValue ("filterState", processorState());
        framework.setValue ("lastStateFile", utf8Bytes (4096));
        framework.setValue ("windowX", -32768);
        framework.setValue ("windowY", 32767);
        ASSERT_TRUE (framework.save());
    }

    const auto expected = readAsFramework (file);
    const auto text = file.loadFileAsString();
    {
        SettingsStore store (file);
        EXPECT_EQ (differingKeys (store.getAllProperties(), expected), "");
    }

    EXPECT_EQ (file.loadFileAsString(), text) << "the store rewrote a file it took whole";
}
