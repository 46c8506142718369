/*
 * Formats raw parameter values as read-out text, truncating toward zero instead of rounding.
 */
#include "ReadoutText.h"

#include "zel_text.h"

#include <cmath>

namespace ReadoutText
{
namespace
{
juce::String twoDecimals (int hundredthsCount)
{
    return juce::String ((double) hundredthsCount / 100.0, 2);
}
} // namespace

juce::String gain (float value)
{
    return juce::String ((double) value, 2);
}

juce::String hundredths (float value)
{
    // With truncation, 0.999 gives 99 hundredths and reads 0.99.
    return twoDecimals ((int) (value * 100.0f));
}

juce::String preDelay (float milliseconds)
{
    return juce::String (IntInString ((int) milliseconds)) + "ms";
}

juce::String size (float value)
{
    // A value of 0.5 gives (200 - 131.5) * 100 = 6850 centimetres, which reads 68m.
    const auto centimetres = (int) ((value * 400.0f - 131.5f) * 100.0f);
    return juce::String (IntInString (centimetres / 100)) + "m";
}

float effectiveMix (float value)
{
    return value <= 0.02f ? 0.0f : value;
}

juce::String mix (float value)
{
    // The mix goes through effectiveMix first, so values up to 0.02 read 0%.
    return juce::String (IntInString ((int) (effectiveMix (value) * 100.0f))) + "%";
}

juce::String decayEstimate (float size, float density, float decay)
{
    // With size, density and decay all 0, x is 0, e is 1 and y is 0.1666, which truncates to
    // "0.16".
    const float x = (decay * 10.0f + size) + density * 1.8f;
    const double e = std::exp ((double) x * 0.601);
    const auto y = (float) (e * (double) 0.1136f + (double) 0.053f);
    return twoDecimals ((int) (y * 100.0f));
}
} // namespace ReadoutText
