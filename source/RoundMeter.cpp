/*
 * Draws a level meter as concentric rings. The audio side feeds updateLevels, which smooths each
 * level into atomics, and a 60 ms timer repaints. paint then draws the output rings and the input
 * rings over them. Each set's ring count and fade come from its level, and the count is bounded by
 * a quarter of the width.
 */
#include "RoundMeter.h"

#include <cmath>

namespace
{
constexpr juce::uint32 outputRgb = 0xF48200;
constexpr juce::uint32 inputRgb = 0x17788B;

juce::Colour ringColour (float k, int i, juce::uint32 rgb)
{
    // Alpha falls linearly from 255 at ring 0 to 0 at ring index scaled; with scaled 10, ring 5
    // gets 127.
    const auto alphaValue = k * (float) i + 255.0f;
    // A level of 0 makes the ring factor infinite: such a ring stays invisible.
    const auto alpha = std::isfinite (alphaValue) ? juce::jlimit (0, 255, (int) alphaValue) : 0;
    return juce::Colour (((juce::uint32) alpha << 24) | rgb);
}

float ringLimit (float scaled, float baseRadius)
{
    return baseRadius <= scaled ? baseRadius : scaled;
}
} // namespace

RoundMeter::RoundMeter()
{
    startTimer (60);
}

RoundMeter::~RoundMeter()
{
    stopTimer();
}

void RoundMeter::updateLevels (float inputSum, float outputSum) noexcept
{
    // Each new level averages the previous one with |sum / 50|: previous 0.4 and sum 30 give 0.5.
    const auto newInput = (previousInputLevel.load (std::memory_order_relaxed) + std::abs (inputSum / 50.0f)) * 0.5f;
    const auto newOutput = (previousOutputLevel.load (std::memory_order_relaxed) + std::abs (outputSum / 50.0f)) * 0.5f;
    inputLevel.store (newInput, std::memory_order_relaxed);
    outputLevel.store (newOutput, std::memory_order_relaxed);
    previousInputLevel.store (newInput, std::memory_order_relaxed);
    previousOutputLevel.store (newOutput, std::memory_order_relaxed);
}

void RoundMeter::resized()
{
    // Integer division comes first: a width of 101 gives radius 25 and diameter 50, centring the
    // base square at 50.
    baseRadius = (float) (getWidth() / 4);
    baseDiameter = (float) (getWidth() / 2);
}

template <typename SquareForRing>
std::vector<RoundMeter::Ring> RoundMeter::rings (float level, juce::uint32 rgb, SquareForRing squareForRing) const
{
    std::vector<Ring> result;
    const auto scaled = level * 0.25f * levelGain;
    const auto limit = ringLimit (scaled, baseRadius);

    // Written negated so that a NaN level also returns no rings.
    if (! (limit >= 0.0f))
        return result;

    const auto k = -255.0f / scaled;

    for (int i = 0; (float) i <= limit; ++i)
    {
        const auto [corner, side] = squareForRing (i);
        // Truncation toward zero puts each square on whole pixels.
        const auto whole = [] (float v) { return (float) (int) v; };
        result.push_back ({ { whole (corner), whole (corner), whole (side), whole (side) }, ringColour (k, i, rgb) });
    }

    return result;
}

std::vector<RoundMeter::Ring> RoundMeter::ringsForOutput() const
{
    return rings (getOutputLevel(), outputRgb, [this] (int i)
                  { return std::pair { baseRadius - (float) i, baseDiameter + (float) (2 * i) }; });
}

std::vector<RoundMeter::Ring> RoundMeter::ringsForInput() const
{
    return rings (getInputLevel(), inputRgb, [this] (int i)
                  { return std::pair { baseRadius + (float) (i / 2), baseDiameter - (float) i }; });
}

void RoundMeter::paint (juce::Graphics& g)
{
    for (const auto& rings : { ringsForOutput(), ringsForInput() })
        for (const auto& ring : rings)
        {
            g.setColour (ring.colour);
            g.drawEllipse (ring.square, 2.0f);
        }
}

void RoundMeter::timerCallback()
{
    const juce::MessageManagerLock lock;
    repaint();
}
