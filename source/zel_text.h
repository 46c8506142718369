#pragma once

#include <string>

// Number and text conversions with the standard string streams' default formatting.
std::string FloatInString (float value);
int StringInInt (std::string text);
std::string IntInString (int value);
