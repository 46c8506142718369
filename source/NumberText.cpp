#include "NumberText.h"

namespace
{
constexpr int maxNumberTextLength = 64;
constexpr int maxExponentDigits = 4;
} // namespace

bool isBoundedNumberText (juce::StringRef text)
{
    if (text.length() > maxNumberTextLength)
        return false;

    // The reader skips leading zeros of an exponent, so only the digits after them count.
    for (auto p = text.text; ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c != 'e' && c != 'E')
            continue;

        if (*p == '+' || *p == '-')
            ++p;

        while (*p == '0')
            ++p;

        int digits = 0;

        for (; p.isDigit(); ++p)
            if (++digits > maxExponentDigits)
                return false;
    }

    return true;
}
