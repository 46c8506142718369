#pragma once

#include "PluginProcessor.h"

#include <memory>

// Reads the processor's reverb internals for the tests that pin its numbers.
class ProcessorProbe
{
public:
    explicit ProcessorProbe (PluginProcessor& p) : processor (p) {}

    float roomVolume() const { return processor.roomVolume; }
    float decayTime() const { return processor.decayTime; }
    float lowDecayTime() const { return processor.lowDecayTime; }
    float outputScale() const { return processor.outputScale; }
    float crossfadeChunks() const { return processor.crossfadeChunks; }
    float crossfadeRemaining() const { return processor.crossfadeRemaining; }
    int stagedReady() const { return processor.stagedReady; }
    int reinitPending() const { return processor.reinitPending.load(); }
    float dryGain() const { return processor.dryGain.load(); }
    const Reverb::LineSet& stagedSet() const { return processor.stagedSet; }
    const Reverb::LineSet& activeSet() const { return processor.activeSet; }
    const int* fadeTapC() const { return processor.fadeTapC; }

    void calculateAndStage()
    {
        processor.CalculateParameter();
        processor.InitCoreCell();
    }

private:
    PluginProcessor& processor;
};

// A processor as a host would prepare it.
std::unique_ptr<PluginProcessor> makeProcessor (double sampleRate = 48000.0, int blockSize = 512);

// Sets a parameter by ID to a value in its own range, as a host does.
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value);
float getParameter (juce::AudioProcessor& processor, const juce::String& id);
