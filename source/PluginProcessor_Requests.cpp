#include "PluginProcessor.h"

#include "StateReplacement.h"
#include "WholeFile.h"

namespace
{
juce::File fileAt (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

// Serves the load and save requests a caller leaves in the run-time record.
void PluginProcessor::timerCallback()
{
    if (globalData->presetLoadRequested)
    {
        globalData->presetLoadRequested = false;
        const auto path = juce::String (globalData->presetLoadPath);
        const auto savedMix = static_cast<juce::AudioProcessorParameter*> (mixParameter)->getValue();

        const auto content = WholeFile::read (fileAt (path), Service::PresetManager::maxPresetBytes).value_or (juce::MemoryBlock());

        if (content.getSize() > 0)
        {
            if (auto newState = presetStateFromXmlText (static_cast<const char*> (content.getData()), content.getSize());
                newState.isValid())
                presetManager->replaceState (newState);

            if (globalData->keepMixOnLoad)
            {
                mixParameter->beginChangeGesture();
                mixParameter->setValueNotifyingHost (savedMix);
                mixParameter->endChangeGesture();
            }
        }
    }

    if (globalData->presetSaveRequested)
    {
        globalData->presetSaveRequested = false;
        const auto target = fileAt (globalData->presetSavePath);

        if (target.existsAsFile())
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, "Preset already exists",
                                                "This Preset already exists. Do you want to replace it?",
                                                "Ok", "Cancel", nullptr, new SafeCustomPreset_Callback (*this));
        else
            writeStateFile (target);
    }
}

// The whole state, device entries included, as indented XML text with CR LF line ends.
void PluginProcessor::writeStateFile (const juce::File& target)
{
    if (const auto xml = presetManager->copyState().createXml())
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 5000;

        // Whole or not at all: a failed write leaves an existing file as it was.
        juce::MemoryOutputStream text;
        xml->writeTo (text, format);
        WholeFile::replace (target, text.getData(), text.getDataSize());
    }
}

PluginProcessor::SafeCustomPreset_Callback::SafeCustomPreset_Callback (PluginProcessor& owner)
    : processor (&owner)
{
}

void PluginProcessor::SafeCustomPreset_Callback::modalStateFinished (int result)
{
    // The question box may outlive the processor that asked it.
    if (result == 1 && processor != nullptr)
        processor->writeStateFile (fileAt (processor->globalData->presetSavePath));
}
