// Identity, buses, parameters and the bypass button of a fresh processor.

#include "ProcessorProbe.h"
#include "TestHome.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layoutOf (Set input, Set output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

// Each host query must get a constant answer, and the program calls at the end must show one
// unnamed program that ignores any attempt to switch to another or rename it.
TEST (Processor, AnswersTheHostsQuestionsWithFixedValues)
{
    auto processor = makeProcessor();

    EXPECT_EQ (processor->getName(), "Nebelgrund");
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor->hasEditor());
    // The bypass parameter the host is given must be the very object at index 7 of the parameter
    // list, which ties it to the order checked in the parameter test below.
    EXPECT_EQ (processor->getBypassParameter(), processor->getParameters()[7]);

    // Indices that are negative or past the single program must also give an empty name instead of
    // failing.
    for (int index : { 0, 1, -1, 99 })
        EXPECT_TRUE (processor->getProgramName (index).isEmpty());

    // Program 3 does not exist and program 0 cannot be renamed, so the two checks below must find
    // neither call left any trace.
    processor->setCurrentProgram (3);
    processor->changeProgramName (0, "Hall");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_TRUE (processor->getProgramName (0).isEmpty());
}

TEST (Processor, OffersStereoAndAcceptsOnlyMatchingMonoOrStereo)
{
    auto processor = makeProcessor();
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    // A fresh processor starts with stereo on both buses before any host has negotiated a layout.
    EXPECT_EQ (processor->getChannelLayoutOfBus (true, 0), Set::stereo());
    EXPECT_EQ (processor->getChannelLayoutOfBus (false, 0), Set::stereo());

    struct Case
    {
        Set input, output;
        bool accepted;
    };

    // Only equal mono or equal stereo pairs are accepted. Mismatched widths, a disabled side and
    // wider sets such as LCR or quadraphonic are all refused.
    const Case cases[] {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    for (const auto& c : cases)
    {
        // The trace names the layout pair, so a failing case reports which pair it was.
        SCOPED_TRACE (c.input.getDescription() + " -> " + c.output.getDescription());
        EXPECT_EQ (processor->checkBusesLayoutSupported (layoutOf (c.input, c.output)), c.accepted);
    }
}

TEST (Processor, DeclaresEightParametersInOrderWithTheirRangesAndDefaults)
{
    auto processor = makeProcessor();
    const auto& parameters = processor->getParameters();
    // ASSERT stops the test on a wrong count, since the checks below read up to parameters[7].
    ASSERT_EQ (parameters.size(), 8);

    struct Expected
    {
        const char* id;
        const char* name;
        float min, max, step, def;
    };

    // The seven float parameters in declaration order, with the bypass bool eighth and checked on
    // its own. Every range is linear (skew 1), so for example the size default 0.833 sits at
    // (0.833 - 0.33) / 0.67 ≈ 0.751 of its normalised range.
    const Expected expected[] {
        { "input", "Input", 0.0f, 1.5f, 0.01f, 1.0f },
        { "pre-delay", "Pre-Delay", 0.0f, 320.0f, 1.0f, 0.0f },
        { "size", "Size", 0.33f, 1.0f, 0.001f, 0.833f },
        { "density", "Density", 0.0f, 0.8f, 0.01f, 0.5f },
        { "decay", "Decay", 0.212f, 0.8f, 0.001f, 0.33f },
        { "mix", "Mix", 0.0f, 1.0f, 0.01f, 1.0f },
        { "output", "Output", 0.0f, 1.5f, 0.01f, 1.0f },
    };

    for (int i = 0; i < 7; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        // dynamic_cast yields null if the entry is not a float parameter, and the ASSERT turns
        // that into a stopping failure instead of a null dereference.
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, e.id);
        // A limit of 100 characters lets the full name be compared rather than a shortened one.
        EXPECT_EQ (parameter->getName (100), e.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (parameter->range.start, e.min);
        EXPECT_FLOAT_EQ (parameter->range.end, e.max);
        EXPECT_FLOAT_EQ (parameter->range.interval, e.step);
        EXPECT_FLOAT_EQ (parameter->range.skew, 1.0f);
        // get() reports the value in plain units, so defaults are compared in parameter units and
        // not normalised.
        EXPECT_FLOAT_EQ (parameter->get(), e.def);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_TRUE (parameter->getLabel().isEmpty());
    }

    // The last entry must be a boolean parameter that starts switched off.
    auto* bypass = dynamic_cast<juce::AudioParameterBool*> (parameters[7]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->paramID, "bypass");
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_FALSE (bypass->get());
}

TEST (Processor, ClampsParametersToTheirRanges)
{
    auto processor = makeProcessor();
    auto& state = processor->parameterState;

    // Requests below or above the range must read back as the nearest range edge. For example,
    // size 0.0 reads 0.33, decay -5 reads 0.212 and pre-delay 1000 reads 320.
    for (const auto& [id, requested, expected] : { std::tuple { "size", 0.0f, 0.33f }, { "decay", -5.0f, 0.212f },
                                                   { "size", 7.0f, 1.0f }, { "pre-delay", 1000.0f, 320.0f } })
    {
        SCOPED_TRACE (id);
        auto* parameter = state.getParameter (id);
        // The state hands back a plain parameter pointer. The cast to the ranged type gives
        // convertTo0to1, so each request can be written in plain units.
        parameter->setValueNotifyingHost (dynamic_cast<juce::RangedAudioParameter*> (parameter)->convertTo0to1 (requested));
        EXPECT_FLOAT_EQ (getParameter (*processor, id), expected);
    }
}

TEST (Processor, StartsWithTheBypassButtonOffShowingTheRunningPicture)
{
    auto processor = makeProcessor();
    auto& button = *processor->bypassButton;

    EXPECT_EQ (button.getName(), "bypass");
    EXPECT_FALSE (button.getToggleState());
    EXPECT_TRUE (button.getClickingTogglesState());
    // The picture is stretched to fill the button. The running picture's own drawable bounds are
    // 250 units wide.
    EXPECT_EQ (button.getStyle(), juce::DrawableButton::ImageStretched);
    const auto* runningPicture = button.getCurrentImage();
    ASSERT_NE (runningPicture, nullptr);
    EXPECT_EQ (runningPicture->getDrawableBounds().getWidth(), 250.0f);

    // All four text and background colours must be fully transparent, so only the pictures are
    // visible.
    for (auto id : { juce::DrawableButton::textColourId, juce::DrawableButton::textColourOnId,
                     juce::DrawableButton::backgroundColourId, juce::DrawableButton::backgroundOnColourId })
        EXPECT_EQ (button.findColour (id), juce::Colour (0x00000000));

    // Switching on must show a different picture even without a notification. Switching off with a
    // synchronous notification must bring back the same running-picture object.
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_NE (button.getCurrentImage(), runningPicture);

    button.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (button.getCurrentImage(), runningPicture);
}

// The processing follows "bypass" itself; the button only shows it while a window's
// attachment binds the two.
TEST (Processor, FollowsTheBypassParameterWithOrWithoutAWindow)
{
    auto processor = makeProcessor();
    // Puts a single impulse into the left channel of a 64-sample stereo block and reports whether
    // anything appears in the right channel at sample 0. The test expects output there only while
    // not bypassed.
    const auto processesAnImpulse = [&processor]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        return buffer.getSample (1, 0) != 0.0f;
    };

    // With no attachment the parameter alone decides the processing, and the button stays off.
    setParameter (*processor, "bypass", 1.0f);
    EXPECT_FALSE (processesAnImpulse()) << "bypassed by the host with no window";
    EXPECT_FALSE (processor->bypassButton->getToggleState());

    {
        // On construction the attachment copies the parameter into the button, and while it lives
        // it turns button changes into parameter changes. It is destroyed at the end of this
        // block.
        juce::AudioProcessorValueTreeState::ButtonAttachment attachment (processor->parameterState, "bypass",
                                                                         *processor->bypassButton);
        EXPECT_TRUE (processor->bypassButton->getToggleState()) << "a window shows the host's value";
        EXPECT_FALSE (processesAnImpulse());

        // The synchronous notification makes the change reach the attachment before the parameter
        // is read below.
        processor->bypassButton->setToggleState (false, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (getParameter (*processor, "bypass"), 0.0f) << "a click sets the parameter";
        EXPECT_TRUE (processesAnImpulse());
    }

    // With the attachment gone, the parameter still bypasses the processing, but the button no
    // longer follows it.
    setParameter (*processor, "bypass", 1.0f);
    EXPECT_FALSE (processesAnImpulse()) << "bypassed again after the window closed";
    EXPECT_FALSE (processor->bypassButton->getToggleState());
}

TEST (Processor, InstancesAreIndependent)
{
    auto first = makeProcessor();
    auto second = makeProcessor();

    setParameter (*first, "mix", 0.25f);
    setParameter (*first, "bypass", 1.0f);

    EXPECT_FLOAT_EQ (getParameter (*second, "mix"), 1.0f);
    EXPECT_FLOAT_EQ (getParameter (*second, "bypass"), 0.0f);
    // Each instance must own its own global data, meter and labels, so that one instance cannot
    // change another's state.
    EXPECT_NE (first->globalData.get(), second->globalData.get());
    EXPECT_NE (first->roundMeter.get(), second->roundMeter.get());
    EXPECT_NE (first->mixLabel.get(), second->mixLabel.get());

    juce::AudioBuffer<float> loud (2, 4096);
    // The fixed seed makes the noise the same on every run. Each sample lies between -0.5 and 0.5.
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            loud.setSample (ch, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    // Bypass is switched off again before processing, so the first instance's meter measures the
    // noise.
    setParameter (*first, "bypass", 0.0f);
    first->processBlock (loud, midi);
    EXPECT_GT (first->roundMeter->getInputLevel(), 0.0f);
    // The second instance processed nothing, so its meter must still read exactly zero.
    EXPECT_EQ (second->roundMeter->getInputLevel(), 0.0f);
}

TEST (Processor, GivesEveryInstallationOneLastingCode)
{
    // While this home exists, both processors must read back the same stored code of 32 lower-case
    // hex characters, kept as a file under the home's config folder.
    const TestHome home;
    const auto firstCode = makeProcessor()->globalData->installationCode;
    const auto secondCode = makeProcessor()->globalData->installationCode;

    EXPECT_EQ (firstCode.length(), 32);
    EXPECT_TRUE (firstCode.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (firstCode, secondCode);
    EXPECT_TRUE (home.configFolder().getChildFile ("Nebelgrund/InstallationCode.txt").existsAsFile());

    // A second home has no stored file, so it must produce a fresh code that differs from the
    // first.
    const TestHome otherHome;
    EXPECT_NE (makeProcessor()->globalData->installationCode, firstCode);
}
