// The host-state blob: its exact bytes, round trips, and every kind of blob that
// must be ignored.

#include "HostileStates.h"
#include "ProcessorProbe.h"
#include "Rendering.h"
#include "XmlTextCheck.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// Builds a blob in the layout that getStateInformation produces, as the first test checks: a
// 4-byte magic value, a 4-byte length, the UTF-8 text and one zero byte. lengthField lets a test
// write a length that does not match the text. For example, "<state/>" gives 8 + 8 + 1 = 17 bytes
// with a length field of 8.
juce::MemoryBlock blobWithText (const juce::String& text, std::optional<int> lengthField = {})
{
    juce::MemoryBlock blob;
    // Passing false makes the stream write from the start of the empty block instead of appending
    // to it.
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt (lengthField.value_or ((int) text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The terminator is not counted in the length field, so the field equals the total size minus
    // 9.
    out.writeByte (0);
    // flush trims the external block to the bytes actually written, so the returned size is
    // exactly the header plus the text plus the terminator.
    out.flush();
    return blob;
}

// Skips the 8 header bytes and drops the final zero byte. The blob must hold at least 9 bytes, or
// the length passed to fromUTF8 goes negative.
juce::String textOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

// getValue gives each parameter's normalised value in the processor's parameter order, so two
// vectors compare parameter by parameter.
std::vector<float> valuesOf (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

TEST (HostState, AFreshProcessorSavesItsTreeAsOneLineOfXml)
{
    auto processor = makeProcessor();
    juce::MemoryBlock blob;
    blob.fillWith (0x55);
    // The block starts far larger than any state. The length check below then proves that
    // getStateInformation resizes it to exactly what it writes, rather than appending or keeping
    // the old size.
    blob.setSize (100000);
    processor->getStateInformation (blob);

    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    ASSERT_GT (blob.getSize(), 9u);
    // Both header fields are read as little-endian. The length must equal the size minus the 8
    // header bytes and the 1 terminator.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = textOf (blob);
    // The text is the XML declaration, one space and the whole tree with no line breaks. It
    // includes the empty DEVICE_IP_LIST child. Values such as 0.3300000131130219 are the float
    // 0.33f widened to double.
    EXPECT_EQ (text,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state>"
               "<PARAM id=\"bypass\" value=\"0.0\"/><PARAM id=\"decay\" value=\"0.3300000131130219\"/>"
               "<PARAM id=\"density\" value=\"0.5\"/><PARAM id=\"input\" value=\"1.0\"/>"
               "<PARAM id=\"mix\" value=\"1.0\"/><PARAM id=\"output\" value=\"1.0\"/>"
               "<PARAM id=\"pre-delay\" value=\"0.0\"/><PARAM id=\"size\" value=\"0.8330000638961792\"/>"
               "<DEVICE_IP_LIST/></state>")
        << text;
}

TEST (HostState, RoundTripRestoresValuesAndKeepsExtraProperties)
{
    auto source = makeProcessor();
    setParameter (*source, "size", 0.61f);
    setParameter (*source, "pre-delay", 123.0f);
    setParameter (*source, "bypass", 1.0f);
    // This property belongs to no parameter, so its survival shows that the whole tree is
    // restored, not only the parameter values.
    source->parameterState.state.setProperty ("presetName", "Live/Big Hall", nullptr);

    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto target = makeProcessor();
    target->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (valuesOf (*target), valuesOf (*source));
    EXPECT_EQ (target->parameterState.state.getProperty ("presetName").toString(), "Live/Big Hall");

    juce::MemoryBlock again;
    target->getStateInformation (again);
    // Saving the restored processor must give byte-identical output, so the restore neither adds
    // nor drops anything.
    EXPECT_EQ (again, blob);
}

TEST (HostState, TagComparisonIgnoresCaseAndMissingParametersKeepTheirValues)
{
    auto processor = makeProcessor();
    setParameter (*processor, "size", 0.5f);
    // The root tag is upper-case and carries only mix, so size is absent from the blob.
    const auto blob = blobWithText ("<STATE><PARAM id=\"mix\" value=\"0.5\"/></STATE>");
    processor->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), 0.5f);
    EXPECT_FLOAT_EQ (getParameter (*processor, "size"), 0.5f);
    // After the restore the tree holds eight children, and the DEVICE_IP_LIST child of the fresh
    // state is gone because the incoming text had none.
    EXPECT_EQ (processor->parameterState.state.getNumChildren(), 8);
    EXPECT_FALSE (processor->parameterState.state.getChildWithName ("DEVICE_IP_LIST").isValid());
}

TEST (HostState, ShortLengthFieldsReadOnlyTheBytesPresent)
{
    auto processor = makeProcessor();
    const juce::String text ("<state><PARAM id=\"mix\" value=\"0.25\"/></state>");
    // The length field claims 2^30 bytes, far more than the blob holds, yet the parameter is still
    // read.
    const auto blob = blobWithText (text, 1 << 30);
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), 0.25f);
}

TEST (HostState, MalformedBlobsAreIgnored)
{
    const auto valid = blobWithText ("<state><PARAM id=\"mix\" value=\"0.25\"/></state>");

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };

    // Copies the valid blob and overwrites its first four bytes with the given magic, stored
    // little-endian.
    auto withMagic = [&] (juce::uint32 magic)
    {
        auto blob = valid;
        juce::ByteOrder::littleEndianInt (&magic);
        *static_cast<juce::uint32*> (blob.getData()) = juce::ByteOrder::swapIfBigEndian (magic);
        return blob;
    };

    // The cases cover blobs shorter than the header, zero and negative length fields, a magic off
    // by one in its lowest bit, text that is not XML, a leading zero byte (the nine-character
    // string counts its NUL) and root tags that differ from state or only begin with it. A zero
    // length field is refused even when valid text follows.
    std::vector<Case> cases {
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "empty", juce::MemoryBlock() },
        { "nine bytes with length 0", blobWithText ("") },
        { "negative length", blobWithText ("<state/>", -5) },
        { "zero length", blobWithText ("<state><PARAM id=\"mix\" value=\"0.25\"/></state>", 0) },
        { "wrong magic", withMagic (0x21324357) },
        { "not xml", blobWithText ("this is not xml at all") },
        { "text starting with a zero byte", blobWithText (juce::String ("\0<state/>", 9)) },
        { "other root tag", blobWithText ("<Preset><PARAM id=\"mix\" value=\"0.25\"/></Preset>") },
        { "prefixed tag", blobWithText ("<states><PARAM id=\"mix\" value=\"0.25\"/></states>") },
    };

    // Each case gets a fresh processor, so a refused blob must leave the saved state
    // byte-identical to the one taken before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = makeProcessor();
        juce::MemoryBlock before, after;
        processor->getStateInformation (before);
        processor->setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        processor->getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}

TEST (HostState, RandomBlobsNeverCrash)
{
    auto processor = makeProcessor();
    // A fixed seed makes all 3000 rounds repeat exactly from run to run.
    juce::Random random (42);
    juce::MemoryBlock good;
    processor->getStateInformation (good);

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob;

        // Rounds rotate through three kinds: a damaged real blob, random bytes that carry the
        // correct magic, and random bytes alone.
        if (round % 3 == 0)
        {
            // Damage a real blob: truncate it, then flip some bytes.
            blob = juce::MemoryBlock (good.getData(), (size_t) random.nextInt ((int) good.getSize() + 1));
            // This loop makes up to five flips. The size guard stops nextInt from being called
            // with zero when the truncated blob is empty.
            for (int flips = random.nextInt (6); --flips >= 0 && blob.getSize() > 0;)
                static_cast<char*> (blob.getData())[random.nextInt ((int) blob.getSize())] = (char) random.nextInt (256);
        }
        else
        {
            // Random sizes run from 0 to 299 bytes.
            blob.setSize ((size_t) random.nextInt (300));
            for (size_t i = 0; i < blob.getSize(); ++i)
                static_cast<char*> (blob.getData())[i] = (char) random.nextInt (256);

            // Writing the real magic lets these random bodies get past the header check and reach
            // the text parser.
            if (round % 3 == 1 && blob.getSize() >= 8)
                *static_cast<juce::uint32*> (blob.getData()) = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
        }

        processor->setStateInformation (blob.getData(), (int) blob.getSize());
    }

    juce::MemoryBlock after;
    processor->getStateInformation (after);
    // After all the rounds the processor must still save a blob larger than the 9 bytes of header
    // and terminator.
    EXPECT_GT (after.getSize(), 9u);
}

namespace
{
// Each value differs from the fresh defaults (mix 1.0, size 0.833, pre-delay and bypass 0). A
// restore that fell back to the defaults would therefore show up.
void setNonDefaultValues (juce::AudioProcessor& processor)
{
    setParameter (processor, "mix", 0.3f);
    setParameter (processor, "size", 0.6f);
    setParameter (processor, "pre-delay", 40.0f);
    setParameter (processor, "bypass", 1.0f);
}

// Returns true when no sample is NaN or infinite. An empty signal also gives true.
bool allFinite (const Signal& signal)
{
    return std::all_of (signal.samples.begin(), signal.samples.end(), [] (float s) { return std::isfinite (s); });
}
} // namespace

TEST (HostState, HostileTextsAreRefusedOrLeaveEveryParameterAsItWas)
{
    for (const auto& hostile : hostileStates())
    {
        SCOPED_TRACE (hostile.what);
        // A fresh processor per hostile text keeps one case from affecting the next.
        auto processor = makeProcessor();
        setNonDefaultValues (*processor);
        const auto valuesBefore = valuesOf (*processor);
        juce::MemoryBlock before, after;
        processor->getStateInformation (before);

        const auto blob = hostStateBlob (hostile.text);
        // The timer covers only the setStateInformation call. That call must return within one
        // second.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor->setStateInformation (blob.data(), (int) blob.size());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);

        EXPECT_EQ (valuesOf (*processor), valuesBefore);
        processor->getStateInformation (after);

        // For texts marked valuesOnly, only the parameter values must stay unchanged. For all
        // other texts, the whole saved state must match byte for byte.
        if (! hostile.valuesOnly)
        {
            EXPECT_EQ (after, before);
        }

        // Bypass was switched on by setNonDefaultValues. It is turned off here so the 4096 noise
        // samples, in blocks of 512, pass through the processing and must come out finite.
        setParameter (*processor, "bypass", 0.0f);
        EXPECT_TRUE (allFinite (processInBlocks (*processor, noise (4096), 512)));
    }
}

TEST (HostState, ValueTextsThatAreNotFiniteNumbersLeaveTheirParameter)
{
    // What the framework reads for each text; the ones it reads as no finite float are
    // dropped, so mix keeps 0.3.
    const std::pair<const char*, float> cases[] {
        { "0.25", 0.25f }, { "nan", 0.3f }, { "-NaN", 0.3f }, { "inf", 0.3f }, { "-inf", 0.3f },
        { "INFINITY", 0.3f }, { "1e999", 0.3f }, { "1e39", 0.3f }, { "-1e39", 0.3f },
        { "0x1p-2", 0.0f }, { "abc", 0.0f }, { " 0.5", 0.5f }, { "2", 1.0f },
    };

    // Each case starts from a fresh processor with mix at 0.3. The size entry in the same text
    // shows that the rest of the blob still applies when the mix value is dropped.
    for (const auto& [text, mix] : cases)
    {
        SCOPED_TRACE (text);
        auto processor = makeProcessor();
        setParameter (*processor, "mix", 0.3f);
        const auto blob = blobWithText (juce::String ("<state><PARAM id=\"mix\" value=\"") + text
                                        + "\"/><PARAM id=\"size\" value=\"0.5\"/></state>");
        processor->setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_FLOAT_EQ (getParameter (*processor, "mix"), mix);
        EXPECT_FLOAT_EQ (getParameter (*processor, "size"), 0.5f);
    }
}

TEST (XmlTextCheck, PassesWhatTheProgramWritesAndPlainXml)
{
    auto processor = makeProcessor();
    // The name holds a control byte and multi-byte UTF-8 sequences, which must survive both the
    // text check and a reload.
    processor->parameterState.state.setProperty ("presetName", juce::String (juce::CharPointer_UTF8 ("Live/Hall \x01\xc3\xa9 \xe5\xa4\xa7 \xf0\x9f\x8e\xb9")), nullptr);
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    juce::MemoryOutputStream preset;
    // This is the tree as XmlElement::writeTo formats it by default, the form a preset file takes.
    processor->parameterState.copyState().createXml()->writeTo (preset);

    // The state element plus 31 nested "a" elements gives a nesting depth of 32.
    std::string deepest = "<state>";
    for (int i = 0; i < 31; ++i)
        deepest += "<a>";
    for (int i = 0; i < 31; ++i)
        deepest += "</a>";
    deepest += "</state>";

    // The first entry slices the blob the same way textOf does. The last entry is 7 + ((256 << 10)
    // - 15) + 8 = 262144 bytes, exactly 256 KiB.
    const std::string accepted[] {
        std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9),
        preset.toString().toStdString(),
        "<state/>",
        " <!-- saved --> <state a='1' b = \"x &amp; &lt;&gt;&quot;&apos; &#233;&#x1F3B9;\">text<![CDATA[<raw>&]]><!-- c --></state> ",
        "<?xml version=\"1.0\"?>\n<state>\r\n\t<PARAM id=\"mix\" value=\"0.5\" /></state >",
        deepest,
        "<state>" + std::string ((256 << 10) - 15, ' ') + "</state>",
    };

    for (const auto& text : accepted)
    {
        SCOPED_TRACE (text.substr (0, 200));
        EXPECT_TRUE (isSafeXmlText (text.data(), text.size()));
    }

    const auto reopened = makeProcessor();
    reopened->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (reopened->parameterState.state["presetName"], processor->parameterState.state["presetName"]);

    // The check must pass exactly those hostile texts whose valuesOnly flag is set and refuse all
    // others.
    for (const auto& hostile : hostileStates())
    {
        SCOPED_TRACE (hostile.what);
        EXPECT_EQ (isSafeXmlText (hostile.text.data(), hostile.text.size()), hostile.valuesOnly);
    }
}
