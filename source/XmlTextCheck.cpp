// Host states and preset files are checked here before the framework's XML reader sees
// them, in one forward pass that neither recurses nor steps back. That reader recurses
// once per nested element, expands entity declarations without end, loops for ever on a
// processing instruction followed by text, and reads past the end of a text that stops
// inside a character or a character reference; ValueTree::fromXml then allocates
// whatever size a "base64:" attribute names. So only a plain subset of XML passes:
// strict UTF-8 of at most 1 MiB, an optional XML declaration at the start, one root
// element nested at most 32 deep, matching end tags, comments, CDATA sections, the five
// predefined entities and references to any character but zero. A document type, an entity
// declaration, any other processing instruction and a "base64:" attribute are refused.

#include "XmlTextCheck.h"

#include <cstring>
#include <initializer_list>

namespace
{
constexpr size_t maxTextBytes = 1 << 20;
constexpr size_t maxSettingsTextBytes = 4 << 20;
constexpr int maxDepth = 32;

bool isSpace (unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isNameStart (unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
bool isNameChar (unsigned char c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool isXmlCharacter (unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

int digitValue (unsigned char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';

    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;

    return -1;
}

// Every step either moves pos forward or gives up, so a scan ends after at most
// numBytes steps.
class Scanner
{
public:
    Scanner (const char* text, size_t numBytes)
        : bytes (reinterpret_cast<const unsigned char*> (text)), size (numBytes)
    {
    }

    bool document()
    {
        skipSpace();

        if (isAt ("<?xml") && pos + 5 < size && (isSpace (bytes[pos + 5]) || bytes[pos + 5] == '?'))
            if (! skipPast ("?>", 5))
                return false;

        bool rootSeen = false;

        while (pos < size)
        {
            if (depth == 0)
            {
                // Outside the root element: white space, comments and the root itself.
                if (isSpace (bytes[pos]))
                    ++pos;
                else if (isAt ("<!--"))
                {
                    if (! skipPast ("-->", 4))
                        return false;
                }
                else if (rootSeen || bytes[pos] != '<' || ! startTag())
                    return false;
                else
                    rootSeen = true;

                continue;
            }

            bool ok = true;

            if (isAt ("</"))
                ok = endTag();
            else if (isAt ("<!--"))
                ok = skipPast ("-->", 4);
            else if (isAt ("<![CDATA["))
                ok = skipPast ("]]>", 9);
            else if (bytes[pos] == '<')
                ok = startTag();
            else if (bytes[pos] == '&')
                ok = reference();
            else
                ok = character();

            if (! ok)
                return false;
        }

        return rootSeen && depth == 0;
    }

private:
    struct OpenTag
    {
        size_t start = 0, length = 0;
    };

    const unsigned char* bytes;
    size_t size;
    size_t pos = 0;
    OpenTag open[maxDepth];
    int depth = 0;

    bool isAt (const char* literal) const
    {
        const auto length = std::strlen (literal);
        return size - pos >= length && std::memcmp (bytes + pos, literal, length) == 0;
    }

    bool consume (unsigned char c)
    {
        if (pos >= size || bytes[pos] != c)
            return false;

        ++pos;
        return true;
    }

    bool skipSpace()
    {
        const auto start = pos;

        while (pos < size && isSpace (bytes[pos]))
            ++pos;

        return pos > start;
    }

    bool name()
    {
        if (pos >= size || ! isNameStart (bytes[pos]))
            return false;

        while (pos < size && isNameChar (bytes[pos]))
            ++pos;

        return true;
    }

    // One character of strict UTF-8 that XML allows: no overlong forms, surrogates,
    // control characters or zero bytes, and no sequence cut off by the end.
    bool character()
    {
        const auto lead = bytes[pos];

        if (lead < 0x80)
        {
            if (! isXmlCharacter (lead))
                return false;

            ++pos;
            return true;
        }

        size_t length = 0;
        unsigned long code = 0, smallest = 0;

        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, code = lead & 0x1Fu, smallest = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, code = lead & 0x0Fu, smallest = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, code = lead & 0x07u, smallest = 0x10000;
        else
            return false;

        if (size - pos < length)
            return false;

        for (size_t i = 1; i < length; ++i)
        {
            const auto next = bytes[pos + i];

            if ((next & 0xC0u) != 0x80u)
                return false;

            code = (code << 6) | (next & 0x3Fu);
        }

        if (code < smallest || ! isXmlCharacter (code))
            return false;

        pos += length;
        return true;
    }

    // Steps over an opener of the given length, then characters up to and including the terminator.
    bool skipPast (const char* terminator, size_t openerLength)
    {
        pos += openerLength;

        while (pos < size)
        {
            if (isAt (terminator))
            {
                pos += std::strlen (terminator);
                return true;
            }

            if (! character())
                return false;
        }

        return false;
    }

    bool reference()
    {
        ++pos;

        if (consume ('#'))
        {
            const auto hex = consume ('x');
            const auto maxDigits = hex ? 6 : 7;
            unsigned long code = 0;
            int digits = 0;

            for (; pos < size && digits < maxDigits; ++pos, ++digits)
            {
                const auto value = digitValue (bytes[pos], hex);

                if (value < 0)
                    break;

                code = code * (hex ? 16u : 10u) + (unsigned long) value;
            }

            // The framework's writer escapes control characters this way too.
            return digits > 0 && consume (';') && code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }

        for (const auto* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (isAt (entity))
            {
                pos += std::strlen (entity);
                return true;
            }
        }

        return false;
    }

    bool attribute()
    {
        const auto nameStart = pos;

        if (! name())
            return false;

        if (pos - nameStart >= 7 && std::memcmp (bytes + nameStart, "base64:", 7) == 0)
            return false;

        skipSpace();

        if (! consume ('='))
            return false;

        skipSpace();

        if (pos >= size || (bytes[pos] != '"' && bytes[pos] != '\''))
            return false;

        const auto quote = bytes[pos++];

        while (pos < size && bytes[pos] != quote)
        {
            const auto ok = bytes[pos] == '<' ? false : bytes[pos] == '&' ? reference() : character();

            if (! ok)
                return false;
        }

        return consume (quote);
    }

    bool startTag()
    {
        ++pos;
        const auto nameStart = pos;

        if (! name())
            return false;

        const OpenTag tag { nameStart, pos - nameStart };

        for (;;)
        {
            const auto spaced = skipSpace();

            if (isAt ("/>"))
            {
                pos += 2;
                return true;
            }

            if (consume ('>'))
            {
                if (depth == maxDepth)
                    return false;

                open[depth++] = tag;
                return true;
            }

            if (! spaced || ! attribute())
                return false;
        }
    }

    bool endTag()
    {
        pos += 2;
        const auto& tag = open[depth - 1];

        if (size - pos < tag.length || std::memcmp (bytes + pos, bytes + tag.start, tag.length) != 0)
            return false;

        pos += tag.length;

        if (pos < size && isNameChar (bytes[pos]))
            return false;

        skipSpace();

        if (! consume ('>'))
            return false;

        --depth;
        return true;
    }
};
} // namespace

bool isSafeXmlText (const char* text, size_t numBytes)
{
    return numBytes <= maxTextBytes && Scanner (text, numBytes).document();
}

bool isSafeSettingsXmlText (const char* text, size_t numBytes)
{
    return numBytes <= maxSettingsTextBytes && Scanner (text, numBytes).document();
}
