#include "zel_text.h"

#include <sstream>

std::string FloatInString (float value)
{
    std::ostringstream stream;
    stream << static_cast<double> (value);
    return stream.str();
}

int StringInInt (std::string text)
{
    // On overflow the stream stores the nearest limit; without a leading number it stores 0.
    std::stringstream stream (text, std::ios::in | std::ios::out);
    int value = 0;
    stream >> value;
    return value;
}

std::string IntInString (int value)
{
    std::stringstream stream;
    stream << value;
    return stream.str();
}
