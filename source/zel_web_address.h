#pragma once

#include <juce_core/juce_core.h>

// The maker's web pages; the base address is chosen when the build is configured.
namespace WebAddress
{
juce::URL homePage();
juce::URL productPage();
}
