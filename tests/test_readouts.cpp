// The seven value read-outs and what a parameter change does to the processor.

#include "MessagePump.h"
#include "ProcessorProbe.h"
#include "ReadoutText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
// Gathers one processor's seven read-out labels. labels() lists them for watching, and texts()
// maps each parameter id to its label's current text, so a whole state can be compared in one
// check.
struct Readouts
{
    // Holds only a reference, so the processor must outlive it.
    explicit Readouts (PluginProcessor& p) : processor (p) {}

    std::vector<juce::Label*> labels() const
    {
        return { processor.inputLabel.get(), processor.densityLabel.get(), processor.preDelayLabel.get(),
                 processor.sizeLabel.get(),  processor.decayLabel.get(),   processor.mixLabel.get(),
                 processor.outputLabel.get() };
    }

    std::map<juce::String, juce::String> texts() const
    {
        return { { "input", processor.inputLabel->getText() },   { "density", processor.densityLabel->getText() },
                 { "pre-delay", processor.preDelayLabel->getText() }, { "size", processor.sizeLabel->getText() },
                 { "decay", processor.decayLabel->getText() },   { "mix", processor.mixLabel->getText() },
                 { "output", processor.outputLabel->getText() } };
    }

    PluginProcessor& processor;
};

// Counts the text changes of the read-outs it watches.
class TextChangeCounter : private juce::Label::Listener
{
public:
    // Registers as a listener on every watched label and removes itself in the destructor, so it
    // must be destroyed before the labels.
    explicit TextChangeCounter (std::vector<juce::Label*> watched) : labels (std::move (watched))
    {
        for (auto* label : labels)
            label->addListener (this);
    }

    ~TextChangeCounter() override
    {
        for (auto* label : labels)
            label->removeListener (this);
    }

    // Counts every text-change callback across all watched labels together.
    int changes = 0;

private:
    void labelTextChanged (juce::Label*) override { ++changes; }

    std::vector<juce::Label*> labels;
};

// Ends the run with a message when the message thread does not come back in time: a
// drain of the framework's message queue cannot be interrupted, so this is the only way
// to fail instead of hanging.
class Watchdog
{
public:
    // The thread waits up to the limit for finished to be set. On timeout it prints the failure
    // text and aborts the whole process.
    Watchdog (std::chrono::seconds limit, const char* failure)
        : thread ([this, limit, failure]
                  {
                      std::unique_lock<std::mutex> lock (mutex);
                      // With the predicate, wait_for returns false only when the time ran out
                      // while finished was still false, and spurious wake-ups are waited out.
                      if (! woken.wait_for (lock, limit, [this] { return finished; }))
                      {
                          std::fprintf (stderr, "%s\n", failure);
                          std::abort();
                      }
                  })
    {
    }

    // finished is set under the lock before the notify, so the waiting thread cannot miss it. The
    // join then waits for that thread to return.
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        woken.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool finished = false;
    // Members are initialised in declaration order, so thread comes last to make sure the mutex,
    // condition and flag exist before its lambda runs.
    std::thread thread;
};
} // namespace

// A fresh processor shows its defaults. The decay text 2.39 is the estimate for the default size,
// density and decay, as checked further down.
TEST (Readouts, AFreshProcessorShowsItsDefaults)
{
    auto processor = makeProcessor();
    const std::map<juce::String, juce::String> expected {
        { "input", "1.00" }, { "density", "0.50" }, { "pre-delay", "0ms" }, { "size", "201m" },
        { "decay", "2.39" }, { "mix", "100%" },     { "output", "1.00" },
    };
    EXPECT_EQ (Readouts (*processor).texts(), expected);

    // Label names do not always match the parameter ids: pre-delay's label is named
    // label_predelay.
    EXPECT_EQ (processor->inputLabel->getName(), "label_input");
    EXPECT_EQ (processor->densityLabel->getName(), "label_density");
    EXPECT_EQ (processor->preDelayLabel->getName(), "label_predelay");
    EXPECT_EQ (processor->sizeLabel->getName(), "label_size");
    EXPECT_EQ (processor->decayLabel->getName(), "label_decay");
    EXPECT_EQ (processor->mixLabel->getName(), "label_mix");
    EXPECT_EQ (processor->outputLabel->getName(), "label_output");
}

TEST (Readouts, ParameterChangesPostTheirTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* label;
        const char* text;
    };

    // The edge values include mix 0.02 showing 0% while 0.03 shows 3%, and size showing 0m at its
    // minimum 0.33 and 268m at its maximum 1.0.
    const Case cases[] {
        { "mix", 0.02f, "mix", "0%" },          { "mix", 0.03f, "mix", "3%" },
        { "mix", 0.5f, "mix", "50%" },          { "mix", 1.0f, "mix", "100%" },
        { "pre-delay", 127.0f, "pre-delay", "127ms" }, { "pre-delay", 320.0f, "pre-delay", "320ms" },
        { "size", 0.33f, "size", "0m" },        { "size", 0.5f, "size", "68m" },
        { "size", 1.0f, "size", "268m" },       { "input", 0.5f, "input", "0.50" },
        { "input", 1.5f, "input", "1.50" },     { "output", 0.0f, "output", "0.00" },
        { "density", 0.57f, "density", "0.57" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + juce::String (c.value));
        // A fresh processor for each case means only one parameter has changed. Pumping the
        // messages lets the posted text reach its label.
        auto processor = makeProcessor();
        setParameter (*processor, c.id, c.value);
        pumpMessages (20);
        EXPECT_EQ (Readouts (*processor).texts()[c.label], c.text);
    }
}

TEST (Readouts, HundredthsAreCutNotRounded)
{
    // hundredths truncates, so 0.579 gives "0.57". gain rounds instead, so 0.126 gives "0.13".
    EXPECT_EQ (ReadoutText::hundredths (0.8f), "0.80");
    EXPECT_EQ (ReadoutText::hundredths (0.5f), "0.50");
    EXPECT_EQ (ReadoutText::hundredths (0.579f), "0.57");
    EXPECT_EQ (ReadoutText::gain (0.126f), "0.13") << "gains are rounded";
}

TEST (Readouts, DecayEstimateFollowsSizeDensityAndDecay)
{
    // The estimates cover all minimums (0.54), all maximums (60.35) and the defaults (2.39).
    EXPECT_EQ (ReadoutText::decayEstimate (0.33f, 0.0f, 0.212f), "0.54");
    EXPECT_EQ (ReadoutText::decayEstimate (1.0f, 0.8f, 0.8f), "60.35");
    EXPECT_EQ (ReadoutText::decayEstimate (0.833f, 0.5f, 0.33f), "2.39");

    for (const auto* id : { "size", "density", "decay" })
    {
        SCOPED_TRACE (id);
        auto processor = makeProcessor();
        // Raising each of the three inputs by 0.1 must move the decay text to the estimate for the
        // new values, which shows that each input feeds it.
        setParameter (*processor, id, getParameter (*processor, id) + 0.1f);
        pumpMessages (20);
        EXPECT_EQ (processor->decayLabel->getText(),
                   ReadoutText::decayEstimate (getParameter (*processor, "size"), getParameter (*processor, "density"),
                                               getParameter (*processor, "decay")));
        EXPECT_NE (processor->decayLabel->getText(), "2.39");
    }
}

TEST (Readouts, MixSetsTheDryGainAndRoomParametersRequestReinitialisation)
{
    // Pairs of mix and expected dry gain. At 0.02 the dry signal stays at 1.0; from 0.03 on the
    // dry gain equals 1 minus the mix.
    const std::pair<float, float> mixCases[] { { 0.02f, 1.0f }, { 0.03f, 0.97f }, { 0.5f, 0.5f }, { 1.0f, 0.0f } };

    for (const auto& [mix, dry] : mixCases)
    {
        auto processor = makeProcessor();
        setParameter (*processor, "mix", mix);
        EXPECT_FLOAT_EQ (ProcessorProbe (*processor).dryGain(), dry) << mix;
    }

    for (const auto* id : { "pre-delay", "size", "density", "decay" })
    {
        auto processor = makeProcessor();
        // After a zero-length block no reinitialisation may be pending, so the single change below
        // must raise the count to exactly 1.
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        processor->processBlock (empty, midi);
        ASSERT_EQ (ProcessorProbe (*processor).reinitPending(), 0);
        setParameter (*processor, id, getParameter (*processor, id) + 0.01f);
        EXPECT_EQ (ProcessorProbe (*processor).reinitPending(), 1) << id;
    }
}

// Bypass must leave the read-out texts, the dry gain and the reinitialisation count as they were.
TEST (Readouts, BypassChangesNothing)
{
    auto processor = makeProcessor();
    const auto before = Readouts (*processor).texts();
    const auto dryBefore = ProcessorProbe (*processor).dryGain();
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor->processBlock (empty, midi);

    setParameter (*processor, "bypass", 1.0f);
    pumpMessages (20);

    EXPECT_EQ (Readouts (*processor).texts(), before);
    EXPECT_EQ (ProcessorProbe (*processor).dryGain(), dryBefore);
    EXPECT_EQ (ProcessorProbe (*processor).reinitPending(), 0);
}

TEST (Readouts, TextsPostedToADestroyedProcessorAreDropped)
{
    auto processor = makeProcessor();
    setParameter (*processor, "size", 1.0f);
    // The processor is destroyed while its posted texts are still queued. The test passes if
    // pumping them afterwards touches no deleted label.
    processor.reset();
    pumpMessages (20);
    SUCCEED() << "no posted text reached a deleted label";
}

TEST (Readouts, AMillionChangesFromAnotherThreadLeaveOneUpdatePerReadout)
{
    struct Last
    {
        const char* id;
        float value;
        const char* text;
    };

    const Last lastValues[] {
        { "input", 1.5f, "1.50" }, { "pre-delay", 127.0f, "127ms" }, { "size", 0.5f, "68m" },
        { "density", 0.57f, "0.57" }, { "decay", 0.8f, "34.86" }, { "mix", 0.03f, "3%" },
        { "output", 0.0f, "0.00" },
    };
    // There are seven parameters, so each round of seven consecutive changes touches every
    // parameter once.
    constexpr int numParameters = (int) std::size (lastValues);
    constexpr int changes = 1000000;

    auto processor = makeProcessor();
    const Readouts readouts (*processor);
    std::map<juce::String, juce::String> expected;
    std::vector<juce::RangedAudioParameter*> parameters;

    for (const auto& last : lastValues)
    {
        expected[last.id] = last.text;
        parameters.push_back (processor->parameterState.getParameter (last.id));
    }

    // Every parameter sweeps its range; the last round sets the values above.
    std::thread automation ([&]
    {
        for (int i = 0; i < changes; ++i)
        {
            const int index = i % numParameters;
            auto& parameter = *parameters[(size_t) index];

            // Only the last seven changes (i from 999993) set the listed final values. Before
            // that, each round cycles through 97 normalised steps: for example, i = 700 is round
            // 100, 100 % 97 = 3, giving 3/96.
            if (i >= changes - numParameters)
                parameter.setValueNotifyingHost (parameter.convertTo0to1 (lastValues[index].value));
            else
                parameter.setValueNotifyingHost ((float) (i / numParameters % 97) / 96.0f);
        }
    });
    // All million changes finish before any pumping, so the queue holds whatever they posted.
    automation.join();

    // The counter is attached only after the automation, so it counts only the updates that
    // pumping delivers.
    const TextChangeCounter counter (readouts.labels());
    const auto start = std::chrono::steady_clock::now();
    {
        const Watchdog watchdog (std::chrono::seconds (10), "The message thread was still delivering read-out "
                                                             "updates 10 s after a million parameter changes");
        // Pumps at most 50 rounds and stops as soon as the texts match. The watchdog aborts if
        // pumping hangs for 10 s.
        for (int round = 0; round < 50 && readouts.texts() != expected; ++round)
            pumpMessages (10);
    }
    const auto pumping = std::chrono::steady_clock::now() - start;

    EXPECT_EQ (readouts.texts(), expected);
    // Seven changes at most, one per label, shows the updates were merged instead of being queued
    // once per parameter change.
    EXPECT_LE (counter.changes, numParameters) << "one update per read-out, not one per change";
    EXPECT_LT (pumping, std::chrono::milliseconds (1000));
}
