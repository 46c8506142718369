#pragma once

#include "ClapExtensions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The processor's parameters as CLAP sees them: ids are the framework's hash of each
// parameter ID, values are normalised 0 to 1, text goes through the parameter.
// Host value events are applied on the thread that delivers them (process or flush).
// Non-finite host values are ignored, and "bypass" takes only off or on, so that what
// the host reads back is what the processor does. Edits made in the window travel to
// the host through a lock-free queue, drained by process() while processing runs and
// by flush() otherwise.
class ClapParameters final : private juce::AudioProcessorParameter::Listener
{
public:
    ClapParameters (juce::AudioProcessor&, const clapabi::Host&);
    ~ClapParameters() override;

    static clapabi::Id idFor (const juce::AudioProcessorParameter&);

    std::uint32_t count() const noexcept { return (std::uint32_t) entries.size(); }
    bool getInfo (std::uint32_t index, clapabi::ParamInfo&) const;
    bool getValue (clapabi::Id, double&) const;
    bool valueToText (clapabi::Id, double value, char* text, std::uint32_t capacity) const;
    bool textToValue (clapabi::Id, const char* text, double&) const;

    void applyHostEvents (const clapabi::InputEvents*) noexcept;
    void sendEdits (const clapabi::OutputEvents*) noexcept;
    void setProcessing (bool isProcessing) noexcept { processing = isProcessing; }

    // Runs a change the host itself asked for (a state load), so that the values it
    // sets are not sent back to the host as edits; then tells the host to re-read them.
    void changeFromHost (const std::function<void()>&);

    static const clapabi::Params extension;

private:
    struct Entry
    {
        clapabi::Id id;
        juce::AudioProcessorParameter* parameter;
    };

    struct Edit
    {
        enum class Kind : std::uint8_t { value, gestureBegin, gestureEnd };
        Kind kind;
        clapabi::Id id;
        double value;
    };

    juce::AudioProcessorParameter* find (clapabi::Id) const noexcept;
    float valueFromHost (const juce::AudioProcessorParameter&, double finiteValue) const noexcept;
    void push (Edit) noexcept;
    bool changedByHost() const noexcept;

    void parameterValueChanged (int index, float newValue) override;
    void parameterGestureChanged (int index, bool starting) override;

    static constexpr int editCapacity = 1024;

    const clapabi::Host& host;
    const juce::AudioProcessorParameter* const bypass;
    const clapabi::HostParams* hostParams = nullptr;
    std::vector<Entry> entries;
    std::array<Edit, editCapacity> edits {};
    juce::AbstractFifo editFifo { editCapacity };
    std::atomic<juce::Thread::ThreadID> hostWritingThread { nullptr };
    std::atomic<bool> processing { false };

    JUCE_DECLARE_NON_COPYABLE (ClapParameters)
};
