// nebelgrund-render: runs raw float32 audio through the processor exactly as a host would.

#include "PluginProcessor.h"
#include "PresetWriter.h"
#include "RenderOptions.h"
#include "WholeFile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>
#include <optional>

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
Service::PresetManager* findPresetManager (PluginProcessor& processor, const RenderOptions& options)
{
    if (options.presetName.isEmpty() && options.savePresetName.isEmpty())
        return nullptr;

    if (processor.presetManager == nullptr)
        throw RenderError { "this processor has no preset manager" };

    if (options.presetName.isNotEmpty() && ! processor.presetManager->getPresetFile (options.presetName).existsAsFile())
        throw RenderError { "no such preset: " + options.presetName };

    return processor.presetManager.get();
}

// A path as given on the command line.
juce::File fileAt (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::MemoryBlock readFile (const juce::String& path)
{
    juce::MemoryBlock data;
    const auto file = fileAt (path);

    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        throw RenderError { "cannot read file: " + path };

    return data;
}

RenderError presetNotSaved (const RenderOptions& options, const juce::Result& failure)
{
    return { "cannot save preset \"" + options.savePresetName + "\": " + failure.getErrorMessage() };
}

// The program's own whole-file writer: its temporary file has a short name, so every
// name the file system takes can be written.
void writeBeside (WholeFile::Pending& pending, const juce::String& path, const void* data, size_t size)
{
    if (const auto written = pending.write (fileAt (path), data, size); written.failed())
        throw RenderError { "cannot write file " + path + ": " + written.getErrorMessage() };
}

// An earlier state file is kept in memory while the output is put in place; a state is far
// smaller than this.
constexpr size_t maxEarlierStateBytes = 16 << 20;

// Puts every output in place only once all are written: the preset first, OUT last, so
// only what is already in place is undone when a later one fails. Nothing here is lost:
// a replaced file gets its earlier bytes back, a created one goes.
void putOutputsInPlace (PresetWriter::PendingPreset* preset, WholeFile::Pending& state, WholeFile::Pending& output,
                        const RenderOptions& options)
{
    juce::String failure;

    if (preset != nullptr)
        if (const auto placed = preset->putInPlaceUndoably(); placed.failed())
            throw presetNotSaved (options, placed);

    if (const auto placed = state.putInPlaceUndoably (maxEarlierStateBytes); placed.failed())
        failure = "cannot write file " + options.stateOut + ": " + placed.getErrorMessage();
    else if (const auto placedOutput = output.putInPlace(); placedOutput.failed())
        failure = "cannot write file " + options.outputPath + ": " + placedOutput.getErrorMessage();

    if (failure.isEmpty())
        return;

    if (const auto undone = state.undo(); undone.failed())
        failure << "; the earlier " << options.stateOut << " could not be put back: " << undone.getErrorMessage();

    if (preset != nullptr)
        if (const auto undone = preset->undo(); undone.failed())
            failure << "; the earlier preset \"" << options.savePresetName << "\" could not be put back: " << undone.getErrorMessage();

    throw RenderError { failure };
}

void render (const RenderOptions& options)
{
    const auto input = readFile (options.inputPath);
    const auto frameBytes = sizeof (float) * (size_t) options.channels;

    if (input.getSize() % frameBytes != 0)
        throw RenderError { "input size is not a whole number of frames: " + options.inputPath };

    const juce::MemoryBlock stateIn = options.stateIn.isNotEmpty() ? readFile (options.stateIn) : juce::MemoryBlock();

    const std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    auto* processor = dynamic_cast<PluginProcessor*> (plugin.get());

    if (processor == nullptr)
        throw RenderError { "the plug-in is not this program's processor" };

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

    if (options.stateIn.isNotEmpty() && ! processor->restoreState (stateIn.getData(), (int) stateIn.getSize()))
        throw RenderError { "the state in " + options.stateIn + " was refused" };

    if (options.presetName.isNotEmpty() && ! presetManager->loadPreset (options.presetName))
        throw RenderError { "the preset \"" + options.presetName + "\" was refused" };

    for (const auto& setting : options.settings)
        applySetting (*processor, setting);

    // The preset holds the values from before any audio; it is written with the other
    // outputs once the audio is done.
    std::optional<PresetWriter::PendingPreset> preset;

    if (options.savePresetName.isNotEmpty())
        if (const auto built = preset.emplace (*presetManager).build (options.savePresetName); built.failed())
            throw presetNotSaved (options, built);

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

    // The state written carries the saved preset's name, as the live state will once the
    // preset is in place; a run that fails writes neither.
    if (preset)
        presetManager->setCurrentPresetName (options.savePresetName);

    juce::MemoryBlock stateOut;

    if (options.stateOut.isNotEmpty())
        processor->getStateInformation (stateOut);

    processor->releaseResources();

    WholeFile::Pending stateFile, outputFile;

    if (preset)
        if (const auto written = preset->write(); written.failed())
            throw presetNotSaved (options, written);

    if (options.stateOut.isNotEmpty())
        writeBeside (stateFile, options.stateOut, stateOut.getData(), stateOut.getSize());

    writeBeside (outputFile, options.outputPath, output.data(), output.size() * sizeof (float));
    putOutputsInPlace (preset ? &*preset : nullptr, stateFile, outputFile, options);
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
