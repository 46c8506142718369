#include "HostileStates.h"

namespace
{
std::string repeated (const std::string& part, int count)
{
    std::string text;
    text.reserve (part.size() * (size_t) count);

    for (int i = 0; i < count; ++i)
        text += part;

    return text;
}

std::string stateWith (const std::string& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state>" + content + "</state>";
}

std::string paramWith (const char* id, const char* value)
{
    return std::string ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}
} // namespace

std::vector<HostileState> hostileStates()
{
    return {
        { "ends inside a UTF-8 character", "<state>\xC3" },
        { "ends inside a hexadecimal character reference", "<state>&#x" },
        { "ends inside a decimal character reference", "<state>&#12" },
        { "ends inside an attribute's character reference", "<state a=\"&#x" },
        { "bad byte inside a character reference", "<state>&#x4\xC3" },
        { "invalid UTF-8 byte", stateWith ("<PARAM id=\"mix\" value=\"0.5\" note=\"\xFF\"/>") },
        { "overlong UTF-8 form", stateWith ("\xC0\xBC" "PARAM id=\"mix\" value=\"0.5\"/>") },
        { "UTF-8 surrogate", stateWith ("\xED\xA0\x80") },
        { "reference to a character beyond Unicode", stateWith ("&#x110000;") },
        { "40,000 nested elements", "<state>" + repeated ("<a>", 40000) + repeated ("</a>", 40000) + "</state>" },
        { "33 nested elements", "<state>" + repeated ("<a>", 32) + repeated ("</a>", 32) + "</state>" },
        { "self-referencing entity", "<?xml version=\"1.0\"?><!DOCTYPE state [<!ENTITY x \"a&x;b\">]><state>&x;</state>" },
        { "entity that doubles for ever", "<!DOCTYPE state [<!ENTITY x \"&x;&x;&x;&x;\">]><state>&x;</state>" },
        { "document type alone", "<!DOCTYPE state><state>" + paramWith ("mix", "0.5") + "</state>" },
        { "undeclared entity", stateWith ("&x;") },
        { "processing instruction followed by text", "<state><?a?>x</state>" },
        { "processing instruction after the declaration", "<?xml version=\"1.0\"?><?a?><state/>" },
        { "base64 attribute of negative size", stateWith ("<PARAM id=\"mix\" base64:value=\"-5.AAAA\"/>") },
        { "base64 attribute of 2 GB", "<state base64:a=\"2000000000.\" base64:b=\"2000000000.\"/>" },
        { "more than 1 MiB", stateWith (paramWith ("mix", "0.5") + std::string ((1 << 20) + 1, ' ')) },
        { "unclosed root", "<state>" + paramWith ("mix", "0.5") },
        { "mismatched end tag", "<state><PARAM id=\"mix\" value=\"0.5\"></PARAMS></state>" },
        { "second root element", "<state/><state>" + paramWith ("mix", "0.5") + "</state>" },
        { "value nan", stateWith (paramWith ("mix", "nan")), true },
        { "values inf and -inf", stateWith (paramWith ("size", "inf") + paramWith ("decay", "-inf")), true },
        { "value beyond double range", stateWith (paramWith ("pre-delay", "1e999")), true },
        { "value beyond float range", stateWith (paramWith ("density", "-1e39")), true },
        { "bypass NaN", stateWith (paramWith ("bypass", "NaN")), true },
    };
}

std::string stateWithAttributes (int count, bool onParam)
{
    std::string attributes;

    for (int i = 0; i < count; ++i)
        attributes += " a" + std::to_string (i) + "=\"0\"";

    if (onParam)
        return stateWith ("<PARAM id=\"mix\" value=\"0.5\"" + attributes + "/>");

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state" + attributes + ">" + paramWith ("mix", "0.5") + "</state>";
}

std::string stateWithReferences (int count)
{
    return stateWith ("<PARAM id=\"mix\" value=\"0.5\" note=\"" + repeated ("&#233;", count) + "\"/>");
}

std::vector<std::uint8_t> hostStateBlob (const std::string& text)
{
    const auto length = (std::uint32_t) text.size();
    std::vector<std::uint8_t> blob { 0x56, 0x43, 0x32, 0x21 };

    for (int shift = 0; shift < 32; shift += 8)
        blob.push_back ((std::uint8_t) (length >> shift));

    blob.insert (blob.end(), text.begin(), text.end());
    blob.push_back (0);
    return blob;
}
