#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>

// Small round level display: output level as rings growing outward from a base
// circle, input level as rings shrinking inward, each ring fainter than the last.
class RoundMeter : public juce::Component,
                   public juce::Timer
{
public:
    RoundMeter();
    ~RoundMeter() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Called from the audio thread with level sums, and from the message thread
    // with zeros when a window opens (which halves both levels).
    void updateLevels (float inputSum, float outputSum) noexcept;

    float getInputLevel() const noexcept { return inputLevel.load (std::memory_order_relaxed); }
    float getOutputLevel() const noexcept { return outputLevel.load (std::memory_order_relaxed); }

    // The rings a paint draws, in drawing order, with their squares and colours.
    struct Ring
    {
        juce::Rectangle<float> square;
        juce::Colour colour;
    };
    std::vector<Ring> ringsForOutput() const;
    std::vector<Ring> ringsForInput() const;

private:
    template <typename SquareForRing>
    std::vector<Ring> rings (float level, juce::uint32 rgb, SquareForRing squareForRing) const;

    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };
    std::atomic<float> previousInputLevel { 0.0f };
    std::atomic<float> previousOutputLevel { 0.0f };
    float baseRadius = 0.0f;
    float baseDiameter = 0.0f;
    float levelGain = 2.55f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundMeter)
};
