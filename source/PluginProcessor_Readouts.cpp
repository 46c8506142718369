#include "PluginProcessor.h"

#include "ReadoutText.h"

namespace
{
// Label texts change only on the message thread; a label gone by then is skipped.
void postReadoutText (juce::Component::SafePointer<juce::Label> label, const juce::String& text)
{
    juce::MessageManager::callAsync ([label, text]
                                     {
                                         if (auto* target = label.getComponent())
                                             target->setText (text, juce::sendNotification);
                                     });
}

std::unique_ptr<juce::Label> makeReadout (const char* name)
{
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

    inputReadout = inputLabel.get();
    densityReadout = densityLabel.get();
    preDelayReadout = preDelayLabel.get();
    sizeReadout = sizeLabel.get();
    decayReadout = decayLabel.get();
    mixReadout = mixLabel.get();
    outputReadout = outputLabel.get();
}

void PluginProcessor::setInitialReadoutTexts()
{
    const float size = sizeParameter->get();
    const float density = densityParameter->get();
    const float decay = decayParameter->get();

    inputLabel->setText (ReadoutText::gain (inputParameter->get()), juce::sendNotification);
    densityLabel->setText (ReadoutText::hundredths (density), juce::sendNotification);
    preDelayLabel->setText (ReadoutText::preDelay (preDelayParameter->get()), juce::sendNotification);
    mixLabel->setText (ReadoutText::mix (mixParameter->get()), juce::sendNotification);
    sizeLabel->setText (ReadoutText::size (size), juce::sendNotification);
    outputLabel->setText (ReadoutText::gain (outputParameter->get()), juce::sendNotification);
    decayLabel->setText (ReadoutText::decayEstimate (size, density, decay), juce::sendNotification);
}

void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "input")
    {
        postReadoutText (inputReadout, ReadoutText::gain (newValue));
    }
    else if (parameterID == "pre-delay")
    {
        reinitPending = 1;
        postReadoutText (preDelayReadout, ReadoutText::preDelay (newValue));
    }
    else if (parameterID == "size")
    {
        reinitPending = 1;
        postReadoutText (decayReadout, ReadoutText::decayEstimate (newValue, densityParameter->get(), decayParameter->get()));
        postReadoutText (sizeReadout, ReadoutText::size (newValue));
    }
    else if (parameterID == "density")
    {
        reinitPending = 1;
        postReadoutText (densityReadout, ReadoutText::hundredths (newValue));
        postReadoutText (decayReadout, ReadoutText::decayEstimate (sizeParameter->get(), newValue, decayParameter->get()));
    }
    else if (parameterID == "decay")
    {
        reinitPending = 1;
        postReadoutText (decayReadout, ReadoutText::decayEstimate (sizeParameter->get(), densityParameter->get(), newValue));
    }
    else if (parameterID == "mix")
    {
        dryGain = 1.0f - ReadoutText::effectiveMix (newValue);
        postReadoutText (mixReadout, ReadoutText::mix (newValue));
    }
    else if (parameterID == "output")
    {
        postReadoutText (outputReadout, ReadoutText::gain (newValue));
    }
}
