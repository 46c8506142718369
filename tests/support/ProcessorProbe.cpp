/*
 * Builds a processor prepared the way a host would prepare it, and reads or writes its parameters
 * by ID in their own units.
 */
#include "ProcessorProbe.h"

std::unique_ptr<PluginProcessor> makeProcessor (double sampleRate, int blockSize)
{
    // The rate and block size are set before prepareToPlay, so the processor already reports them
    // while it prepares.
    std::unique_ptr<PluginProcessor> processor (dynamic_cast<PluginProcessor*> (createPluginFilter()));
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

// Searches every ranged parameter for a matching paramID and throws runtime_error when none
// matches.
static juce::RangedAudioParameter& parameterById (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            return *ranged;

    throw std::runtime_error ("no parameter " + id.toStdString());
}

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    auto& parameter = parameterById (processor, id);
    // Converted to 0..1 first, because setValueNotifyingHost takes normalised values; getParameter
    // converts back the other way.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

float getParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    auto& parameter = parameterById (processor, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}
