/*
 * Builds both page addresses from the build-time base, which must expand to a string literal so
 * the product path can be joined to it.
 */
#include "zel_web_address.h"

namespace WebAddress
{
juce::URL homePage()
{
    return juce::URL (NEBELGRUND_WEB_BASE_URL);
}

juce::URL productPage()
{
    return juce::URL (NEBELGRUND_WEB_BASE_URL "/nebelgrund/");
}
} // namespace WebAddress
