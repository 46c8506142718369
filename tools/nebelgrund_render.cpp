// nebelgrund-render: runs raw float32 audio through the processor exactly as a host would.

#include "PluginProcessor.h"
#include "PresetWriter.h"
#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
struct RenderError
{
    juce::String message;
};

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            return ranged;

    return nullptr;
}

// Checks every setting before anything is processed, so a bad one writes nothing.
void checkSetting (juce::AudioProcessor& processor, const RenderOptions::Setting& setting)
{
    auto* parameter = findParameter (processor, setting.id);

    if (parameter == nullptr)
        throw RenderError { "unknown parameter ID: " + setting.id };

    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr && setting.value != 0.0f && setting.value != 1.0f)
        throw RenderError { "bad value for " + setting.id + " (0 or 1): " + juce::String (setting.value) };
}

void applySetting (juce::AudioProcessor& processor, const RenderOptions::Setting& setting)
{
    auto* parameter = findParameter (processor, setting.id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
}

// The preset manager, checked before anything is processed; nothing when no preset is
// loaded or saved.
Service::PresetManager* findPresetManager (juce::AudioProcessor& processor, const RenderOptions& options)
{
    if (options.presetName.isEmpty() && options.savePresetName.isEmpty())
        return nullptr;

    auto* ours = dynamic_cast<PluginProcessor*> (&processor);

    if (ours == nullptr || ours->presetManager == nullptr)
        throw RenderError { "this processor has no preset manager" };

    if (options.presetName.isNotEmpty() && ! ours->presetManager->getPresetFile (options.presetName).existsAsFile())
        throw RenderError { "no such preset: " + options.presetName };

    return ours->presetManager.get();
}

juce::MemoryBlock readFile (const juce::String& path)
{
    juce::MemoryBlock data;
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));

    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        throw RenderError { "cannot read file: " + path };

    return data;
}

void writeFile (const juce::String& path, const void* data, size_t size)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));

    if (! file.replaceWithData (data, size))
        throw RenderError { "cannot write file: " + path };
}

void render (const RenderOptions& options)
{
    const auto input = readFile (options.inputPath);
    const auto frameBytes = sizeof (float) * (size_t) options.channels;

    if (input.getSize() % frameBytes != 0)
        throw RenderError { "input size is not a whole number of frames: " + options.inputPath };

    const juce::MemoryBlock stateIn = options.stateIn.isNotEmpty() ? readFile (options.stateIn) : juce::MemoryBlock();

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    const auto set = options.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor->setBusesLayout (layout))
        throw RenderError { "the processor refused the channel layout" };

    auto* presetManager = findPresetManager (*processor, options);

    for (const auto& setting : options.settings)
        checkSetting (*processor, setting);

    for (const auto& timed : options.timedSettings)
        checkSetting (*processor, timed.setting);

    processor->setRateAndBufferSizeDetails (options.rate, options.blockSize);
    processor->prepareToPlay (options.rate, options.blockSize);

    if (options.stateIn.isNotEmpty())
        processor->setStateInformation (stateIn.getData(), (int) stateIn.getSize());

    if (options.presetName.isNotEmpty())
        presetManager->loadPreset (options.presetName);

    for (const auto& setting : options.settings)
        applySetting (*processor, setting);

    if (options.savePresetName.isNotEmpty())
        if (const auto saved = PresetWriter::save (*presetManager, options.savePresetName); saved.failed())
            throw RenderError { "cannot save preset \"" + options.savePresetName + "\": " + saved.getErrorMessage() };

    const auto totalFrames = (int) (input.getSize() / frameBytes);
    const auto* in = static_cast<const float*> (input.getData());
    std::vector<float> output ((size_t) totalFrames * (size_t) options.channels);

    juce::AudioBuffer<float> buffer (options.channels, options.blockSize);
    juce::MidiBuffer midi;

    for (int start = 0, blockIndex = 0; start < totalFrames; start += options.blockSize, ++blockIndex)
    {
        for (const auto& timed : options.timedSettings)
            if (timed.block == blockIndex)
                applySetting (*processor, timed.setting);

        const int frames = std::min (options.blockSize, totalFrames - start);
        buffer.setSize (options.channels, frames, false, false, true);

        for (int ch = 0; ch < options.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, in[(size_t) (start + i) * (size_t) options.channels + (size_t) ch]);

        processor->processBlock (buffer, midi);

        for (int ch = 0; ch < options.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                output[(size_t) (start + i) * (size_t) options.channels + (size_t) ch] = buffer.getSample (ch, i);
    }

    juce::MemoryBlock stateOut;

    if (options.stateOut.isNotEmpty())
        processor->getStateInformation (stateOut);

    processor->releaseResources();
    processor.reset();

    writeFile (options.outputPath, output.data(), output.size() * sizeof (float));

    if (options.stateOut.isNotEmpty())
        writeFile (options.stateOut, stateOut.getData(), stateOut.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = parseRenderOptions (args, error);

    if (! options)
    {
        std::cerr << "nebelgrund-render: " << error << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        render (*options);
    }
    catch (const RenderError& failure)
    {
        std::cerr << "nebelgrund-render: " << failure.message << std::endl;
        return 2;
    }

    return 0;
}
