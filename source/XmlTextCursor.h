#pragma once

#include <cstddef>
#include <cstring>

// Reads the tokens of a plain XML subset from bytes, one step forward at a time: each
// read either moves past what it read or fails, so a walk ends after at most as many
// steps as there are bytes. It judges single tokens only; XmlTextCheck judges the whole.
class XmlTextCursor
{
public:
    // Characters are handed out as code points; this marks a failed read.
    static constexpr unsigned long noCharacter = ~0ul;

    // The largest code point the framework's UTF-8 decoder yields (a lead byte's low four
    // bits and three continuation bytes), so every character a juce::String can hold.
    // Its writer escapes each one as a reference, lone surrogates included.
    static constexpr unsigned long largestReference = 0x3FFFFF;

    XmlTextCursor (const char* text, size_t numBytes)
        : bytes (reinterpret_cast<const unsigned char*> (text)), size (numBytes)
    {
    }

    bool atEnd() const { return pos >= size; }
    unsigned char next() const { return bytes[pos]; }
    size_t position() const { return pos; }
    size_t remaining() const { return size - pos; }
    const unsigned char* at (size_t offset) const { return bytes + offset; }

    bool isAt (const char* literal) const;
    bool consume (unsigned char c);
    bool consume (const char* literal);

    // Steps over the same bytes as those of length at offset start, read before.
    bool consumeRepeat (size_t start, size_t length);
    bool skipSpace();

    // A name of ASCII letters, digits and "_:-."; false when none starts here.
    bool name();

    // One character of strict UTF-8 that XML allows: no overlong forms, surrogates,
    // control characters or zero bytes, and no sequence cut off by the end.
    unsigned long character();

    // After "&": one of the five predefined entities, or a reference to a code point
    // from 1 to largestReference.
    unsigned long reference();

    // Steps over characters up to and including the terminator.
    bool skipPast (const char* terminator);

private:
    const unsigned char* bytes;
    size_t size;
    size_t pos = 0;
};

inline bool isXmlSpace (unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isXmlNameChar (unsigned char c);
