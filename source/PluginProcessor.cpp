/*
 * Sets up the plugin processor. It builds a parameter layout of seven continuous floats and one
 * bypass flag, then wires the processor around it. The constructor loads settings, caches typed
 * pointers to each parameter, and subscribes to their changes. It then creates the read-out labels
 * and the bypass button that an editor later places, computes the reverb coefficients, and starts
 * a timer for preset requests. Only matching mono or stereo layouts are accepted, and every editor
 * is a WrappedPluginEditor.
 */
#include "PluginProcessor.h"

#include "InstallationCode.h"
#include "ReadoutText.h"
#include "WrappedPluginEditor.h"

#include <BinaryData.h>

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Each parameter gets version hint 1, and the step becomes the range's interval, so host
    // values snap to it.
    const auto addFloat = [&layout] (const char* id, const char* name, float min, float max, float step, float def)
    {
        layout.add (std::make_unique<Float> (juce::ParameterID { id, 1 }, name,
                                             juce::NormalisableRange<float> (min, max, step), def));
    };

    // These ids must match continuousParameterIds and the findParameter calls below; an unknown id
    // makes getParameter give null.
    addFloat ("input", "Input", 0.0f, 1.5f, 0.01f, 1.0f);
    addFloat ("pre-delay", "Pre-Delay", 0.0f, 320.0f, 1.0f, 0.0f);
    addFloat ("size", "Size", 0.33f, 1.0f, 0.001f, 0.833f);
    addFloat ("density", "Density", 0.0f, 0.8f, 0.01f, 0.5f);
    addFloat ("decay", "Decay", 0.212f, 0.8f, 0.001f, 0.33f);
    addFloat ("mix", "Mix", 0.0f, 1.0f, 0.01f, 1.0f);
    addFloat ("output", "Output", 0.0f, 1.5f, 0.01f, 1.0f);
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    return layout;
}

template <typename ParameterType>
ParameterType* findParameter (juce::AudioProcessorValueTreeState& state, const char* id)
{
    // The cast yields null when the id names a parameter of another type; the jassert catches this
    // only in debug builds.
    auto* parameter = dynamic_cast<ParameterType*> (state.getParameter (id));
    jassert (parameter != nullptr);
    return parameter;
}

std::unique_ptr<juce::DrawableImage> loadPicture (const void* data, int size)
{
    // Decoded once per process and shared: every further instance gets the pictures at once.
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (juce::ImageCache::getFromMemory (data, size));
    return drawable;
}

// Bypass is absent here because it is subscribed separately, once the button exists.
constexpr const char* continuousParameterIds[] { "input", "pre-delay", "size", "density", "decay", "mix", "output" };
} // namespace

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState (*this, nullptr, "state", createParameterLayout())
{
    // These must be set before FirstDelayTimeCalc, whose computeLineTaps turns them into the
    // filter coefficients.
    lowCrossoverHz = 120.0f;
    highCrossoverHz = 4800.0f;
    highBandRatio = 0.5f;

    // Order matters: GlobalData takes the settings pointer, and SafeAndLoad takes both.
    settings = std::make_unique<Settings>();
    globalData = std::make_unique<GlobalData> (settings.get());
    safeAndLoad = std::make_unique<SafeAndLoad> (globalData.get(), settings.get());
    safeAndLoad->LoadGraubergGuiSettings();
    globalData->installationCode = loadOrCreateInstallationCode();

    // Everything below reads parameters through these pointers, including the read-outs and the
    // coefficient calculation, so they are looked up first.
    inputParameter = findParameter<juce::AudioParameterFloat> (parameterState, "input");
    preDelayParameter = findParameter<juce::AudioParameterFloat> (parameterState, "pre-delay");
    sizeParameter = findParameter<juce::AudioParameterFloat> (parameterState, "size");
    densityParameter = findParameter<juce::AudioParameterFloat> (parameterState, "density");
    decayParameter = findParameter<juce::AudioParameterFloat> (parameterState, "decay");
    mixParameter = findParameter<juce::AudioParameterFloat> (parameterState, "mix");
    outputParameter = findParameter<juce::AudioParameterFloat> (parameterState, "output");
    bypassParameter = findParameter<juce::AudioParameterBool> (parameterState, "bypass");

    for (auto* id : continuousParameterIds)
        parameterState.addParameterListener (id, this);

    presetManager = std::make_unique<Service::PresetManager> (parameterState);

    // The labels and button must exist before setInitialReadoutTexts dereferences the labels and
    // before the bypass button is switched off below.
    createReadouts();
    createBypassButton();
    parameterState.addParameterListener ("bypass", this);

    delayMemory = std::make_unique<Reverb::DelayMemory>();
    crossfadeChunks = 512.0f;

    // This makes the first processed block, once no crossfade is running, recompute the
    // coefficients and stage a new line set.
    reinitPending = 1;
    dryGain = 0.98f;

    setInitialReadoutTexts();

    // CalculateParameter fills roomVolume, decayTime and lowDecayTime, which computeLineTaps
    // inside FirstDelayTimeCalc reads.
    CalculateParameter();
    FirstDelayTimeCalc();

    // The button was created in the on state without notice; turning it off here notifies its
    // listeners.
    bypassButton->setToggleState (false, juce::sendNotification);

    // processBlock reports levels to this meter.
    roundMeter = std::make_unique<RoundMeter>();

    // Every 200 ms, timerCallback serves the preset load and save requests left in the run-time
    // record.
    startTimer (200);
}

PluginProcessor::~PluginProcessor()
{
    // The meter is released before any member is destroyed.
    roundMeter.reset();
}

void PluginProcessor::createBypassButton()
{
    bypassAnImage = loadPicture (BinaryData::BypassAn_png, BinaryData::BypassAn_pngSize);
    bypassAusImage = loadPicture (BinaryData::BypassAus_png, BinaryData::BypassAus_pngSize);

    bypassButton = std::make_unique<juce::DrawableButton> ("bypass", juce::DrawableButton::ImageStretched);
    bypassButton->setClickingTogglesState (true);
    bypassButton->setToggleState (true, juce::dontSendNotification);
    // The first image is shown in the off state and the fifth in the toggled-on state; the null
    // hover, down and disabled images fall back to these.
    bypassButton->setImages (bypassAnImage.get(), nullptr, nullptr, nullptr, bypassAusImage.get());

    // Fully transparent colours leave only the images visible.
    for (auto colourId : { juce::DrawableButton::textColourId, juce::DrawableButton::textColourOnId,
                           juce::DrawableButton::backgroundColourId, juce::DrawableButton::backgroundOnColourId })
        bypassButton->setColour (colourId, juce::Colour (0x00000000));
}

const juce::String PluginProcessor::getName() const { return "Nebelgrund"; }
void PluginProcessor::prepareToPlay (double, int) {}
void PluginProcessor::releaseResources() {}
double PluginProcessor::getTailLengthSeconds() const { return 0.0; }
bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }
// processBlock returns the buffer untouched while this flag is set.
juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const { return bypassParameter; }
bool PluginProcessor::hasEditor() const { return true; }
// A single fixed program; selecting or renaming programs does nothing.
int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return {}; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    // The host owns the returned editor.
    return new WrappedPluginEditor (*this);
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto isMonoOrStereo = output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
    // The main input must equal the output, and both must be mono or stereo; mono in with stereo
    // out is rejected.
    return isMonoOrStereo && layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
