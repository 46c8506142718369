// The processor's 200 ms poll of load and save requests left in its run-time record.

#include "MessagePump.h"
#include "ProcessorProbe.h"
#include "TestHome.h"
#include "XDisplay.h"
#include "zel_ids.h"

#include <gtest/gtest.h>

namespace
{
class PresetRequests : public testing::Test
{
protected:
    GlobalData& data() { return *processor->globalData; }
    juce::File fileNamed (const char* name) const { return home.folder().getChildFile (name); }
    float value (const char* id) { return getParameter (*processor, id); }

    void requestLoad (const juce::File& file, bool keepMix)
    {
        // The load path is held as a std::string, unlike the save path below, hence the
        // conversion.
        data().presetLoadPath = file.getFullPathName().toStdString();
        data().keepMixOnLoad = keepMix;
        // The flag is set after the path and keepMix it goes with are in place.
        data().presetLoadRequested = true;
    }

    void requestSave (const juce::File& file)
    {
        data().presetSavePath = file.getFullPathName();
        data().presetSaveRequested = true;
    }

    // The XML text of a host state with mix 0.3 and size 0.5, as another instance saves it.
    static juce::String otherInstanceState()
    {
        // A separate processor, so the state written to disk differs from the one under test in
        // mix, size and preset name.
        auto other = makeProcessor();
        setParameter (*other, "mix", 0.3f);
        setParameter (*other, "size", 0.5f);
        other->parameterState.state.setProperty ("presetName", "From file", nullptr);
        juce::MemoryBlock blob;
        other->getStateInformation (blob);
        // Drops the first 8 bytes and the last byte of the blob, keeping only the XML text; a blob
        // of 500 bytes gives 491 characters starting at offset 8.
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    }

    // Returns -1 when the file is not XML or holds no element with that id, so a missing value
    // fails the float comparisons with the expected values.
    static float savedValue (const juce::File& file, const char* id)
    {
        const auto xml = juce::parseXML (file);

        if (xml == nullptr)
            return -1.0f;

        const auto* element = xml->getChildByAttribute ("id", id);
        return element != nullptr ? (float) element->getDoubleAttribute ("value") : -1.0f;
    }

    // Declared before processor, so the temporary home exists before the processor is made and
    // outlives it.
    TestHome home;
    std::unique_ptr<PluginProcessor> processor = makeProcessor();
};
} // namespace

TEST_F (PresetRequests, ALoadReplacesTheStateAndKeepsMixOnlyWhenAsked)
{
    const auto file = fileNamed ("state.xml");
    // Written once and loaded in both rounds of the loop.
    file.replaceWithText (otherInstanceState());

    for (const bool keepMix : { false, true })
    {
        SCOPED_TRACE (keepMix ? "keep mix" : "load mix");
        // A new processor per round, so the state loaded in the first round cannot hide a failure
        // in the second.
        processor = makeProcessor();
        setParameter (*processor, "mix", 0.7f);
        setParameter (*processor, "size", 0.9f);
        requestLoad (file, keepMix);

        // One poll: the request must be acted on and cleared within this single call.
        processor->timerCallback();

        EXPECT_FALSE (data().presetLoadRequested);
        EXPECT_FLOAT_EQ (value ("size"), 0.5f);
        // With keepMix the 0.7 set above survives; without it the file's 0.3 wins, while size is
        // the file's 0.5 either way.
        EXPECT_FLOAT_EQ (value ("mix"), keepMix ? 0.7f : 0.3f);
        EXPECT_EQ (processor->parameterState.state["presetName"].toString(), "From file");
        // The preset manager must report the loaded name too, not only the state property.
        EXPECT_EQ (processor->presetManager->getCurrentPresetName(), "From file");
    }
}

TEST_F (PresetRequests, ALoadOfSomethingThatIsNoStateChangesNothing)
{
    const auto folder = fileNamed ("folder.xml");
    folder.createDirectory();
    fileNamed ("empty.xml").create();
    fileNamed ("text.xml").replaceWithText ("mix = 0.3");
    // Well-formed XML whose root is not a state, so parsing alone must not be enough to accept it.
    fileNamed ("other.xml").replaceWithText ("<preset><PARAM id=\"mix\" value=\"0.3\"/></preset>");

    // Five inputs that are no state: absent, a folder, zero bytes, plain text and foreign XML.
    for (const char* name : { "missing.xml", "folder.xml", "empty.xml", "text.xml", "other.xml" })
    {
        SCOPED_TRACE (name);
        setParameter (*processor, "mix", 0.7f);
        requestLoad (fileNamed (name), true);

        processor->timerCallback();

        // The request is cleared even when the load is refused.
        EXPECT_FALSE (data().presetLoadRequested);
        EXPECT_FLOAT_EQ (value ("mix"), 0.7f);
        // The root of the state tree is still of type state, so a refused file has not replaced
        // it.
        EXPECT_EQ (processor->parameterState.state.getType().toString(), "state");
    }
}

TEST_F (PresetRequests, ASaveToANewFileWritesTheWholeStateWithItsDeviceEntries)
{
    // A device entry set on the live state, to show that a save through the request keeps it.
    processor->parameterState.state.setProperty (ZEL::IDs::DEVICE_IP, "192.168.0.9", nullptr);
    setParameter (*processor, "mix", 0.4f);
    const auto target = fileNamed ("saved.xml");
    requestSave (target);

    processor->timerCallback();

    EXPECT_FALSE (data().presetSaveRequested);
    ASSERT_TRUE (target.existsAsFile());
    // The file begins with the XML declaration, a blank line with CRLF endings, and the state
    // root.
    EXPECT_TRUE (target.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<state"));
    const auto xml = juce::parseXML (target);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute (ZEL::IDs::DEVICE_IP.toString()), "192.168.0.9");
    // The device list child is present though the test never adds one, so it comes from the
    // processor's own state.
    EXPECT_NE (xml->getChildByName (ZEL::IDs::DEVICE_IP_LIST.toString()), nullptr);
    EXPECT_FLOAT_EQ (savedValue (target, "mix"), 0.4f);
}

TEST_F (PresetRequests, ASaveIntoAMissingFolderWritesNothing)
{
    // The parent folder is never created, and the save must not create it.
    const auto target = fileNamed ("no such folder").getChildFile ("saved.xml");
    requestSave (target);

    processor->timerCallback();

    EXPECT_FALSE (data().presetSaveRequested);
    EXPECT_FALSE (target.exists());
}

TEST_F (PresetRequests, TheAnswerHandlerWritesTheStateOfTheMomentOnlyForOk)
{
    const auto target = fileNamed ("existing.xml");
    target.replaceWithText ("old");
    // The path is set before the callback is built, and no save request is raised, so only the
    // callback can write.
    data().presetSavePath = target.getFullPathName();
    PluginProcessor::SafeCustomPreset_Callback answer (*processor);
    // Mix changes after the callback is built, so a 0.6 in the file shows the state is taken when
    // OK arrives.
    setParameter (*processor, "mix", 0.6f);

    // A result of 0 leaves the file untouched; only 1 writes it.
    answer.modalStateFinished (0);
    EXPECT_EQ (target.loadFileAsString(), "old");

    answer.modalStateFinished (1);
    EXPECT_FLOAT_EQ (savedValue (target, "mix"), 0.6f);
}

TEST_F (PresetRequests, TheAnswerHandlerDoesNothingOnceTheProcessorIsGone)
{
    const auto target = fileNamed ("existing.xml");
    target.replaceWithText ("old");
    data().presetSavePath = target.getFullPathName();
    PluginProcessor::SafeCustomPreset_Callback answer (*processor);

    // The processor is destroyed while the callback still exists; answering OK afterwards must
    // write nothing.
    processor.reset();
    answer.modalStateFinished (1);

    EXPECT_EQ (target.loadFileAsString(), "old");
}

// The question box needs a display.
class PresetQuestionBox : public PresetRequests
{
protected:
    // Each test starts with the question on screen: existing.xml exists, so the one poll asks
    // before overwriting it, and pumping messages lets the box appear.
    void SetUp() override
    {
        ASSERT_TRUE (usePrivateXDisplay()) << "could not start Xvfb";

        target.replaceWithText ("old");
        requestSave (target);
        processor->timerCallback();
        pumpMessages (100);
    }

    void TearDown() override
    {
        // Every box still open is closed with result 0, the cancel answer, so none outlives its
        // test.
        while (auto* box = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            box->exitModalState (0);

        pumpMessages (100);
    }

    // The topmost modal component, or null when none is open.
    static juce::Component* questionBox() { return juce::ModalComponentManager::getInstance()->getModalComponent (0); }

    void answer (int result)
    {
        // Closes the box with the given result and pumps messages so its answer handler runs
        // before the test checks the file.
        questionBox()->exitModalState (result);
        pumpMessages (200);
    }

    // Initialised after the base members, so home already exists when fileNamed is called.
    juce::File target = fileNamed ("existing.xml");
};

TEST_F (PresetQuestionBox, ReplacesAnExistingFileOnlyAfterOkWithTheStateOfThatMoment)
{
    // The request is cleared as soon as the question is asked, not when it is answered.
    EXPECT_FALSE (data().presetSaveRequested);
    ASSERT_NE (questionBox(), nullptr);
    EXPECT_EQ (questionBox()->getName(), "Preset already exists");
    EXPECT_EQ (target.loadFileAsString(), "old");

    // Changed while the box is open; the file must hold 0.6, the value at the moment of OK.
    setParameter (*processor, "mix", 0.6f);
    answer (1);

    EXPECT_FLOAT_EQ (savedValue (target, "mix"), 0.6f);
}

TEST_F (PresetQuestionBox, CancelKeepsTheExistingFile)
{
    ASSERT_NE (questionBox(), nullptr);

    answer (0);

    EXPECT_EQ (target.loadFileAsString(), "old");
}

TEST_F (PresetQuestionBox, AnOkAfterTheProcessorIsGoneWritesNothing)
{
    ASSERT_NE (questionBox(), nullptr);

    // The processor is gone before OK is given through the box, so the handler must leave the file
    // as it was.
    processor.reset();
    answer (1);

    EXPECT_EQ (target.loadFileAsString(), "old");
}
