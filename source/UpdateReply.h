#pragma once

#include <juce_core/juce_core.h>

// What the update service's reply says. Its pieces are separated by ',': the second
// tells whether a newer version exists, the third may name where to download it.
namespace UpdateReply
{
// Any "404" in a reply means the service had no answer.
bool meansNoAnswer (const juce::String& body);

// A newer version exists when the piece after the first ',' holds "true" after its ':',
// and the reply is an answer.
bool reportsNewerVersion (const juce::String& body);

// The address the update box's OK opens: the reply's "link:" piece when it is a plain
// http or https address on the update service's host or the maker's web host, otherwise
// the product page. A reply never makes the program open an address it does not know.
juce::URL downloadAddress (const juce::String& body, const juce::String& serviceBaseAddress);
}
