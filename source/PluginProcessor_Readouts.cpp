/*
 * Creates the seven read-out labels and fills them with formatted parameter values. Parameter
 * changes are turned into stale flags for ReadoutRefresher, which later calls refreshReadouts with
 * the accumulated mask. parameterChanged only sets flags and atomic values and never touches a
 * label, so it can run on any thread that changes a parameter. Parameters that reshape the reverb
 * also raise reinitPending, which the audio thread consumes.
 */
#include "PluginProcessor.h"

#include "ReadoutText.h"

namespace
{
std::unique_ptr<juce::Label> makeReadout (const char* name)
{
    // Each label shows "0" until the first refresh replaces it.
    return std::make_unique<juce::Label> (name, "0");
}
} // namespace

void PluginProcessor::createReadouts()
{
    inputLabel = makeReadout ("label_input");
    densityLabel = makeReadout ("label_density");
    preDelayLabel = makeReadout ("label_predelay");
    sizeLabel = makeReadout ("label_size");
    decayLabel = makeReadout ("label_decay");
    mixLabel = makeReadout ("label_mix");
    outputLabel = makeReadout ("label_output");
}

void PluginProcessor::setInitialReadoutTexts()
{
    refreshReadouts (ReadoutRefresher::all);
}

// Shows the current values of the given read-outs' parameters; message thread only.
void PluginProcessor::refreshReadouts (std::uint32_t readouts)
{
    // Each read-out's bit is tested against the mask, and the text is built only when that bit is
    // set.
    const auto show = [readouts] (std::uint32_t readout, juce::Label& label, auto makeText)
    {
        if ((readouts & readout) != 0)
            label.setText (makeText(), juce::sendNotification);
    };

    show (ReadoutRefresher::input, *inputLabel, [this] { return ReadoutText::gain (inputParameter->get()); });
    show (ReadoutRefresher::density, *densityLabel, [this] { return ReadoutText::hundredths (densityParameter->get()); });
    show (ReadoutRefresher::preDelay, *preDelayLabel, [this] { return ReadoutText::preDelay (preDelayParameter->get()); });
    show (ReadoutRefresher::mix, *mixLabel, [this] { return ReadoutText::mix (mixParameter->get()); });
    show (ReadoutRefresher::size, *sizeLabel, [this] { return ReadoutText::size (sizeParameter->get()); });
    show (ReadoutRefresher::output, *outputLabel, [this] { return ReadoutText::gain (outputParameter->get()); });
    // The decay read-out is derived from size, density and decay together, so a change to any of
    // the three marks it stale.
    show (ReadoutRefresher::decay, *decayLabel, [this]
          { return ReadoutText::decayEstimate (sizeParameter->get(), densityParameter->get(), decayParameter->get()); });
}

void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "input")
    {
        // Input and output gains are read directly in every block, so they need no recomputation.
        readoutRefresher.markStale (ReadoutRefresher::input);
    }
    else if (parameterID == "pre-delay")
    {
        // This is picked up only once any crossfade has ended, so several quick changes collapse
        // into one recompute.
        reinitPending = 1;
        readoutRefresher.markStale (ReadoutRefresher::preDelay);
    }
    else if (parameterID == "size")
    {
        reinitPending = 1;
        readoutRefresher.markStale (ReadoutRefresher::decay | ReadoutRefresher::size);
    }
    else if (parameterID == "density")
    {
        reinitPending = 1;
        readoutRefresher.markStale (ReadoutRefresher::density | ReadoutRefresher::decay);
    }
    else if (parameterID == "decay")
    {
        reinitPending = 1;
        readoutRefresher.markStale (ReadoutRefresher::decay);
    }
    else if (parameterID == "mix")
    {
        // The dry gain is stored atomically for the audio thread.
        dryGain = 1.0f - ReadoutText::effectiveMix (newValue);
        readoutRefresher.markStale (ReadoutRefresher::mix);
    }
    else if (parameterID == "output")
    {
        readoutRefresher.markStale (ReadoutRefresher::output);
    }
}
