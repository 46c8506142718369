/*
 * Reads the update service's comma-separated reply by plain text search and picks the address the
 * update box may open. downloadAddress takes a reply's link only when hostOf finds in it the host
 * of the service's or the home page's address, so a reply cannot choose a new destination.
 */
#include "UpdateReply.h"

#include "zel_web_address.h"

namespace
{
// Letters, digits and the marks an address may carry; no blanks, quotes, '\\' or controls.
bool usesOnlyAddressCharacters (const juce::String& text)
{
    return text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                              "-._~:/?#[]@!$&'()*+,;=%");
}

// The host of "scheme://host[:port]/...", or empty when the address has another shape
// (user names before an '@' included: browsers would go to the host after it).
juce::String hostOf (const juce::String& address)
{
    for (auto* scheme : { "http://", "https://" })
    {
        if (! address.startsWithIgnoreCase (scheme))
            continue;

        const auto rest = address.substring (juce::String (scheme).length());
        const auto authority = rest.upToFirstOccurrenceOf ("/", false, false)
                                   .upToFirstOccurrenceOf ("?", false, false)
                                   .upToFirstOccurrenceOf ("#", false, false);
        const auto host = authority.upToFirstOccurrenceOf (":", false, false);
        const auto port = authority.fromFirstOccurrenceOf (":", false, false);

        if (host.isEmpty() || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
            || ! port.containsOnly ("0123456789") || (authority.containsChar (':') && port.isEmpty()))
            return {};

        return host.toLowerCase();
    }

    return {};
}
} // namespace

namespace UpdateReply
{
bool meansNoAnswer (const juce::String& body)
{
    return body.contains ("404");
}

bool reportsNewerVersion (const juce::String& body)
{
    if (meansNoAnswer (body) || ! body.containsChar (':'))
        return false;

    // For example, "a:1,new:true,link:x" leaves rest "new:true,link:x" with colon 3 and comma 8,
    // so value is ":true". When a ',' comes before the ':', jmax makes value empty and the answer
    // false.
    const auto rest = body.containsChar (',') ? body.fromFirstOccurrenceOf (",", false, false) : body;
    const auto colon = rest.indexOfChar (':');

    if (colon < 0)
        return false;

    const auto comma = rest.indexOfChar (',');
    const auto value = comma < 0 ? rest.substring (colon)
                                 : rest.substring (colon, juce::jmax (colon, comma));
    return value.contains ("true");
}

juce::URL downloadAddress (const juce::String& body, const juce::String& serviceBaseAddress)
{
    const juce::StringArray trustedHosts { hostOf (serviceBaseAddress), hostOf (WebAddress::homePage().toString (false)) };
    // The text between the second and third ',', trimmed; with fewer than two commas it is empty
    // and the product page is returned.
    const auto third = body.fromFirstOccurrenceOf (",", false, false)
                           .fromFirstOccurrenceOf (",", false, false)
                           .upToFirstOccurrenceOf (",", false, false)
                           .trim();

    if (third.startsWith ("link:"))
    {
        const auto address = third.substring (5);
        const auto host = hostOf (address);

        if (host.isNotEmpty() && usesOnlyAddressCharacters (address) && trustedHosts.contains (host))
            return juce::URL (address);
    }

    return WebAddress::productPage();
}
} // namespace UpdateReply
