/*
 * Reads single XML tokens from a byte buffer held as bytes, size and pos. The literal and name
 * reads compare at pos and advance only past what matched. character() decodes one strict UTF-8
 * character and reference() one entity or numeric reference. skipPast() combines a literal test
 * with character() to step over comments and CDATA. The byte classifiers admit only ASCII names
 * and the code points XML allows.
 */
#include "XmlTextCursor.h"

#include <utility>

namespace
{
// Names may start only with an ASCII letter, '_' or ':', so no byte of 0x80 or above can begin or
// continue a name.
bool isNameStart (unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }

bool isXmlCharacter (unsigned long c)
{
    // This excludes the surrogates D800–DFFF, FFFE, FFFF, every code point above 10FFFF and every
    // control character except tab, LF and CR.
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

    // Returning -1 for a non-digit ends the digit loop in reference().
    return -1;
}
} // namespace

bool isXmlNameChar (unsigned char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool XmlTextCursor::isAt (const char* literal) const
{
    const auto length = std::strlen (literal);
    // Comparing the remaining length first keeps the read inside the buffer; pos never exceeds
    // size, so the subtraction cannot wrap.
    return size - pos >= length && std::memcmp (bytes + pos, literal, length) == 0;
}

bool XmlTextCursor::consume (unsigned char c)
{
    if (pos >= size || bytes[pos] != c)
        return false;

    ++pos;
    return true;
}

bool XmlTextCursor::consume (const char* literal)
{
    if (! isAt (literal))
        return false;

    pos += std::strlen (literal);
    return true;
}

bool XmlTextCursor::consumeRepeat (size_t start, size_t length)
{
    // The copy being compared lies earlier in the same buffer, as the name of an open tag does, so
    // no separate storage is needed.
    if (size - pos < length || std::memcmp (bytes + pos, bytes + start, length) != 0)
        return false;

    pos += length;
    return true;
}

bool XmlTextCursor::skipSpace()
{
    const auto start = pos;

    while (pos < size && isXmlSpace (bytes[pos]))
        ++pos;

    return pos > start;
}

bool XmlTextCursor::name()
{
    if (pos >= size || ! isNameStart (bytes[pos]))
        return false;

    while (pos < size && isXmlNameChar (bytes[pos]))
        ++pos;

    return true;
}

unsigned long XmlTextCursor::character()
{
    const auto lead = bytes[pos];

    if (lead < 0x80)
    {
        if (! isXmlCharacter (lead))
            return noCharacter;

        ++pos;
        return lead;
    }

    size_t length = 0;
    unsigned long code = 0, smallest = 0;

    // Lead bytes C0 and C1 would only encode overlong two-byte forms, and leads above F4 would
    // exceed 10FFFF, so both fall through to the refusal.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1Fu, smallest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0Fu, smallest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07u, smallest = 0x10000;
    else
        return noCharacter;

    // A sequence cut off by the end of the text fails here before any continuation byte is read.
    if (size - pos < length)
        return noCharacter;

    for (size_t i = 1; i < length; ++i)
    {
        const auto next = bytes[pos + i];

        if ((next & 0xC0u) != 0x80u)
            return noCharacter;

        // For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC: at least 0x800, so it is
        // accepted and pos moves by 3.
        code = (code << 6) | (next & 0x3Fu);
    }

    // The smallest-value test refuses overlong three- and four-byte forms. The character test
    // refuses encoded surrogates such as ED A0 80 (0xD800).
    if (code < smallest || ! isXmlCharacter (code))
        return noCharacter;

    pos += length;
    return code;
}

unsigned long XmlTextCursor::reference()
{
    ++pos;

    if (consume ('#'))
    {
        // Only a lowercase 'x' marks hex, so "&#X41;" is read as decimal and fails at the 'X'.
        const auto hex = consume ('x');
        // Seven decimal digits reach 4194303 and six hex digits reach 0x3FFFFF, so the code cannot
        // overflow. An eighth digit leaves no ';' to consume and fails: "&#x41;" gives 0x41, while
        // "&#12345678;" fails.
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
        const auto ok = digits > 0 && consume (';') && code != 0 && code <= largestReference;
        return ok ? code : noCharacter;
    }

    static constexpr std::pair<const char*, char> entities[] {
        { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
    };

    // On a match the cursor moves past the entity's name and ';'.
    for (const auto& [entity, meaning] : entities)
        if (consume (entity))
            return (unsigned long) meaning;

    return noCharacter;
}

bool XmlTextCursor::skipPast (const char* terminator)
{
    while (pos < size)
    {
        // The terminator is tested before each character, so "-->" ends a comment even where its
        // bytes could also be read as ordinary characters.
        if (consume (terminator))
            return true;

        // Stepping by whole characters validates the UTF-8 inside comments and CDATA as well, and
        // stops at the first invalid one.
        if (character() == noCharacter)
            return false;
    }

    return false;
}
