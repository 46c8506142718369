#pragma once

#include "DelayMemory.h"
#include "ReadoutRefresher.h"
#include "ReverbKernel.h"
#include "RoundMeter.h"
#include "UpdateSearch.h"
#include "zel_global_data.h"
#include "zel_load_save.h"
#include "zel_preset_panel.h"
#include "zel_settings.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>

class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::Timer
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // As setStateInformation, telling whether the bytes held a state and it was taken.
    bool restoreState (const void* data, int sizeInBytes);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Answers the "Preset already exists" question; does nothing once the processor is gone.
    class SafeCustomPreset_Callback : public juce::ModalComponentManager::Callback
    {
    public:
        explicit SafeCustomPreset_Callback (PluginProcessor& owner);
        void modalStateFinished (int result) override;

    private:
        juce::WeakReference<PluginProcessor> processor;
    };

    // The work buffers hold this many frames; longer host blocks are processed in slices.
    static constexpr int maxSliceFrames = 25600;

    juce::AudioProcessorValueTreeState parameterState;

private:
    std::unique_ptr<SafeAndLoad> safeAndLoad;

public:
    std::unique_ptr<GlobalData> globalData;
    std::unique_ptr<Service::PresetManager> presetManager;

private:
    juce::AudioParameterFloat* inputParameter = nullptr;
    juce::AudioParameterFloat* preDelayParameter = nullptr;
    juce::AudioParameterFloat* sizeParameter = nullptr;
    juce::AudioParameterFloat* densityParameter = nullptr;
    juce::AudioParameterFloat* decayParameter = nullptr;
    juce::AudioParameterFloat* mixParameter = nullptr;
    juce::AudioParameterFloat* outputParameter = nullptr;
    juce::AudioParameterBool* bypassParameter = nullptr;

    // Fixed tuning of the damping filters.
    float lowCrossoverHz = 0, highCrossoverHz = 0, highBandRatio = 0;

public:
    std::unique_ptr<Settings> settings;

private:
    std::unique_ptr<Reverb::DelayMemory> delayMemory;
    std::atomic<int> reinitPending { 1 };
    float crossfadeChunks = 512.0f;
    std::atomic<float> dryGain { 0.98f };

    // Reverb fields set by CalculateParameter.
    float roomVolume = 0, decayTime = 0, lowDecayTime = 0, densityCoeff = 0, outputScale = 0;

    // Coefficient staging: the next chunk swaps a staged set in and fades the taps.
    Reverb::LineSet activeSet {};
    Reverb::LineSet stagedSet {};
    int stagedReady = 0;
    int fadeTapA[Reverb::numLines] {}, fadeTapB[Reverb::numLines] {}, fadeTapC[Reverb::numLines] {};
    float crossfadeRemaining = 0;
    Reverb::LineBank lineBank {};
    Reverb::LineState lineState {};

    // Interleaved stereo work buffers; the extra chunk holds frames carried between blocks.
    static constexpr int workFrames = maxSliceFrames + Reverb::chunkFrames;
    float inputWork[2 * workFrames] {};
    float outputWork[2 * workFrames] {};
    int carriedFrames = 0;

    float inputVal = 0, outputVal = 0;
    int meterCounter = 0;

public:
    std::unique_ptr<RoundMeter> roundMeter;
    std::unique_ptr<juce::Label> inputLabel, densityLabel, preDelayLabel, sizeLabel, decayLabel, mixLabel, outputLabel;
    std::unique_ptr<juce::DrawableButton> bypassButton;

private:
    std::unique_ptr<juce::DrawableImage> bypassAnImage, bypassAusImage;

    // Declared after the read-outs, so that it stops refreshing them before they go.
    ReadoutRefresher readoutRefresher { [this] (std::uint32_t readouts) { refreshReadouts (readouts); } };

    void CalculateParameter();
    void InitCoreCell();
    void FirstDelayTimeCalc();
    void doEffect (float* in, float* out, int);

    void computeLineTaps (Reverb::LineSet& target);
    void processFrames (int frames);
    void createBypassButton();
    void createReadouts();
    void setInitialReadoutTexts();
    void refreshReadouts (std::uint32_t readouts);

    struct NetworkSnapshot;
    void takeSnapshot (NetworkSnapshot& snapshot);
    void restoreSnapshot (const NetworkSnapshot& snapshot);

    void writeStateFile (const juce::File& target);

public:
    // Declared after the other members, so a running search is cancelled and joined first.
    UpdateSearch updateSearch;

private:
    friend class ProcessorProbe;
    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
