/*
 * Builds the malformed, oversized and pathological XML state texts the tests hand to the plug-in,
 * and the binary blob that carries such a text as host state. Small local string builders
 * concatenate repeated parts, wrap content in the XML declaration and a state root, and generate
 * PARAM and attribute-laden elements; the public functions compose them into finished texts.
 * hostStateBlob takes any of these texts and frames it with magic bytes, a length and a trailing
 * zero.
 */
#include "HostileStates.h"

namespace
{
// Reserves the whole size up front; a count of zero gives an empty string.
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

// paramWith ("mix", "0.5") gives <PARAM id="mix" value="0.5"/>; neither id nor value is escaped.
std::string paramWith (const char* id, const char* value)
{
    return std::string ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

// Elements with the given number of attributes, each value the given text.
std::string elementsWithAttributes (int elements, int attributes, const std::string& name, const std::string& value)
{
    std::string text;

    // For (1, 3, "E", "1") this writes <E a0="1" a1="1" a2="1"/>; names run from a0 upward, so no
    // attribute repeats within one element.
    for (int e = 0; e < elements; ++e)
    {
        text += "<" + name;

        for (int a = 0; a < attributes; ++a)
            text += " a" + std::to_string (a) + "=\"" + value + "\"";

        text += "/>";
    }

    return text;
}

std::string everyParameter (const char* value)
{
    std::string text;

    // One PARAM for each of the eight IDs, all with the same value.
    for (const auto* id : { "bypass", "decay", "density", "input", "mix", "output", "pre-delay", "size" })
        text += paramWith (id, value);

    return text;
}
} // namespace

std::vector<HostileState> hostileStates()
{
    // Element counts include the state root: "65 elements" is 64 PARAMs plus the root, and "33
    // nested elements" is 32 levels of a plus the root. "Number text of 65 characters" is "0."
    // followed by 63 fives, and "more than 256 KiB" pads with 256 << 10 = 262144 spaces. Entries
    // ending in true are the valuesOnly ones.
    return {
        { "ends inside a UTF-8 character", "<state>\xC3" },
        { "ends inside a hexadecimal character reference", "<state>&#x" },
        { "ends inside a decimal character reference", "<state>&#12" },
        { "ends inside an attribute's character reference", "<state a=\"&#x" },
        { "bad byte inside a character reference", "<state>&#x4\xC3" },
        { "invalid UTF-8 byte", stateWith ("<PARAM id=\"mix\" value=\"0.5\" note=\"\xFF\"/>") },
        { "overlong UTF-8 form", stateWith ("\xC0\xBC" "PARAM id=\"mix\" value=\"0.5\"/>") },
        { "UTF-8 surrogate", stateWith ("\xED\xA0\x80") },
        { "reference beyond what a string can hold", stateWith ("&#x400000;") },
        { "reference to character zero", stateWith ("&#0;") },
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
        { "more than 256 KiB", stateWith (paramWith ("mix", "0.5") + std::string (256 << 10, ' ')) },
        { "40,000 attributes on the root", stateWithAttributes (40000, false) },
        { "40,000 attributes on a PARAM", stateWithAttributes (40000, true) },
        { "174,000 references in one value", stateWithReferences (174000) },
        { "65 elements", stateWith (repeated (paramWith ("mix", "0.5"), 64)) },
        { "33 attributes on one element", stateWith (paramWith ("mix", "0.5") + elementsWithAttributes (1, 33, "E", "1")) },
        { "4097 references in one text run", stateWith (paramWith ("mix", "0.5") + repeated ("&amp;", 4097)) },
        { "4097 characters written as references in one value",
          stateWith ("<PARAM id=\"mix\" value=\"0.5\" note=\"" + std::string (4097, '\t') + "\"/>") },
        { "values whose references together copy more than 64 MiB",
          stateWith (repeated ("<PARAM id=\"mix\" value=\"0.5\" note=\"" + repeated ("&#1;a", 1500) + "\"/>", 8)) },
        { "a written form over 192 KiB in one value", stateWith (paramWith ("mix", "0.5") + "<E v=\"" + std::string (200000, 'v') + "\"/>") },
        { "a written form over 192 KiB of attributes wrapped under a long element name",
          stateWith (paramWith ("mix", "0.5") + elementsWithAttributes (60, 32, std::string (100, 'E'), "")) },
        { "a repeated attribute on the root", "<state presetName=\"a\" b=\"1\" presetName=\"c\">" + paramWith ("mix", "0.5") + "</state>" },
        { "a repeated attribute on a PARAM", stateWith ("<PARAM value=\"0.5\" id=\"mix\" note=\"\" value=\"0.6\"/>") },
        { "unclosed root", "<state>" + paramWith ("mix", "0.5") },
        { "mismatched end tag", "<state><PARAM id=\"mix\" value=\"0.5\"></PARAMS></state>" },
        { "second root element", "<state/><state>" + paramWith ("mix", "0.5") + "</state>" },
        { "value nan", stateWith (paramWith ("mix", "nan")), true },
        { "values inf and -inf", stateWith (paramWith ("size", "inf") + paramWith ("decay", "-inf")), true },
        { "value beyond double range", stateWith (paramWith ("pre-delay", "1e999")), true },
        { "value beyond float range", stateWith (paramWith ("density", "-1e39")), true },
        { "bypass NaN", stateWith (paramWith ("bypass", "NaN")), true },
        { "exponent that overflows the number reader", stateWith (paramWith ("mix", "1e99999999999")), true },
        { "number text of 65 characters", stateWith (paramWith ("mix", ("0." + std::string (63, '5')).c_str())), true },
    };
}

// Attributes are named a0, a1 and so on, each with value 0; a count of 2 adds a0="0" a1="0". With
// onParam they go on the mix PARAM, else on the root, which then holds a single mix PARAM.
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
    // Each reference &#233; is six bytes, so 174000 of them make 1044000 bytes of attribute text.
    return stateWith ("<PARAM id=\"mix\" value=\"0.5\" note=\"" + repeated ("&#233;", count) + "\"/>");
}

std::string costliestAcceptedState()
{
    // The preset name is 4000 copies of &#1;a, 20000 bytes; the root also gets 100000 plain
    // characters in big, then eight PARAMs, 54 E elements and 100000 x characters of text.
    return "<state presetName=\"" + repeated ("&#1;a", 4000) + "\" big=\"" + std::string (100000, 'a') + "\">" + everyParameter ("0.5")
           + elementsWithAttributes (54, 32, "E", "1") + std::string (100000, 'x') + "</state>";
}

std::vector<std::uint8_t> hostStateBlob (const std::string& text)
{
    // The length counts the text only, not the closing zero, and is written lowest byte first
    // after the four magic bytes; for "abc" that is 3, 0, 0, 0, and a 12-byte blob in all.
    const auto length = (std::uint32_t) text.size();
    std::vector<std::uint8_t> blob { 0x56, 0x43, 0x32, 0x21 };

    for (int shift = 0; shift < 32; shift += 8)
        blob.push_back ((std::uint8_t) (length >> shift));

    blob.insert (blob.end(), text.begin(), text.end());
    blob.push_back (0);
    return blob;
}
