// Host states, preset files and settings files are checked here before the framework's
// XML reader sees them, in one forward pass that neither recurses nor steps back.
// XmlTextCursor reads the tokens of a plain subset of XML: strict UTF-8, an optional XML
// declaration, one root element, matching end tags, comments, CDATA sections, the five
// predefined entities and references to any character a juce::String can hold. Anything
// else (a document type, entity declarations, other processing instructions, a
// "base64:" attribute, whose size ValueTree::fromXml would allocate) is refused: that
// reader expands entities without end, loops on a processing instruction followed by
// text and reads past a text that stops inside a character or a reference.
//
// While it walks, the check counts what costs the framework time or makes a saved state
// larger, and a table of rules holds those counts to bounds.

#include "XmlTextCheck.h"

#include "XmlTextCursor.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace
{
struct Bounds
{
    size_t textBytes;
    size_t writtenBytes;
    int elements;
    int attributes;
    int references;
    std::uint64_t copiedBytes;
};

constexpr int maxDepth = 32;
constexpr int maxAttributes = 32;

// What the framework's writer makes of one attribute in the longest form it writes: on a
// line of its own (CR LF, the element's indent and name and a space), then
// ' name="value"'. The preset file wraps attributes after 60 characters.
constexpr size_t attributeWrittenBytes (size_t indent, size_t elementName, size_t name, size_t value)
{
    return 2 + indent + elementName + 1 + 1 + name + 2 + value + 1;
}

// The reader grows an attribute value by an exact-size copy for each reference and for
// each plain run before one, so a value costs about this many bytes copied.
constexpr std::uint64_t copiedBytes (int references, size_t valueBytes)
{
    return (2 * (std::uint64_t) references + 1) * valueBytes;
}

// A state holds a root with a few attributes, eight PARAMs of two and a DEVICE_IP_LIST;
// its preset file is a few KB. The bounds stay far above that, and low enough that the
// costliest state they let in loads and saves in a few milliseconds (see the benchmark):
// - text: 256 KiB, which holds every form the program writes of a state (below);
// - written form: 192 KiB. That is the longest the framework's writer makes of the state
//   whatever the input looked like: CR LF and two spaces of indent per level, every
//   attribute on a line of its own (the preset file wraps after 60 characters), every
//   character outside its short list of plain ASCII as a reference of up to 10 bytes
//   ("&#4194303;"), and the value of each child of the root that carries an "id" as a
//   number of up to 24 characters. So the host-state blob (one line), the preset and
//   the request file (indented, CR LF) all read back, and the standalone program's
//   settings file, which keeps the blob in base64 (4/3 of at most 192 KiB + 9 bytes:
//   256 KiB) beside the audio setup, stays far inside its 4 MiB;
// - 64 elements and 32 attributes on one element, against 10 and 3 in a state;
// - 4096 references in one attribute value or text run (characters the writer will write
//   as references count too): a preset name is a path of at most 4095 bytes;
// - 64 MiB copied while the reader grows attribute values, summed over the document,
//   since many values that each stay under a bound still add up.
constexpr Bounds stateBounds { 256 << 10, 192 << 10, 64, maxAttributes, 4096, std::uint64_t (64) << 20 };

// The settings files hold the host-state blob in base64 (plain characters) and the audio
// setup, whose MIDI inputs are an element each: a studio may have many more than a state's
// elements, and a few thousand still cost the writer little.
constexpr Bounds settingsBounds { 4 << 20, 4 << 20, 1024, maxAttributes, stateBounds.references,
                                  stateBounds.copiedBytes };

// "<?xml version="1.0" encoding="UTF-8"?>", two line ends after it and one at the end.
constexpr size_t headerWrittenBytes = 38 + 3 * 2;

// The framework rewrites a parameter's value as a number of up to 24 characters
// ("-1.0000000000000001e-305") whenever it saves, adding the attribute if it is missing.
constexpr size_t longestNumberText = 24;

// What the walk has counted so far; the rules read it.
struct Tally
{
    size_t textBytes = 0;
    int depth = 0;
    int elements = 0;
    int attributes = 0;
    bool repeatedAttribute = false;
    int references = 0;
    std::uint64_t copiedBytes = 0;
    std::uint64_t writtenBytes = headerWrittenBytes;
};

struct Rule
{
    const char* refuses;
    bool (*holds) (const Tally&, const Bounds&);
};

constexpr Rule rules[] {
    { "a longer text: the reader and ValueTree::fromXml hold it whole",
      [] (const Tally& t, const Bounds& b) { return t.textBytes <= b.textBytes; } },
    { "deeper nesting: the reader recurses once per level",
      [] (const Tally& t, const Bounds&) { return t.depth <= maxDepth; } },
    { "more elements: the writer appends each child by walking its elder siblings",
      [] (const Tally& t, const Bounds& b) { return t.elements <= b.elements; } },
    { "more attributes on one element: the writer looks each one up among the others",
      [] (const Tally& t, const Bounds& b) { return t.attributes <= b.attributes; } },
    { "a repeated attribute name: the state would hold both and save only one",
      [] (const Tally& t, const Bounds&) { return ! t.repeatedAttribute; } },
    { "more references in one attribute value or text run: the reader copies a value for each",
      [] (const Tally& t, const Bounds& b) { return t.references <= b.references; } },
    { "more bytes copied while the reader grows attribute values",
      [] (const Tally& t, const Bounds& b) { return t.copiedBytes <= b.copiedBytes; } },
    { "a longer written form: what the program saves must read back",
      [] (const Tally& t, const Bounds& b) { return t.writtenBytes <= b.writtenBytes; } },
};

// The framework's writer puts these characters into an attribute as they are and every
// other one as an entity or a decimal reference.
size_t writtenBytes (unsigned long c)
{
    constexpr std::string_view plainPunctuation (" .,;:-()_+=?!$#@[]/|*%~{}'\\");

    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c < 0x80 && plainPunctuation.find ((char) c) != std::string_view::npos))
        return 1;

    switch (c)
    {
        case '&': return 5;
        case '"': return 6;
        case '<':
        case '>': return 4;
        default: break;
    }

    size_t digits = 1;

    for (auto rest = c / 10; rest > 0; rest /= 10)
        ++digits;

    return 3 + digits;
}

// The bytes the framework's UTF-8 writer gives a character, above U+10FFFF too.
size_t stringBytes (unsigned long c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

struct Span
{
    size_t start = 0, length = 0;
};

// An element's start tag, as far as its written form depends on it.
struct StartTag
{
    Span name;
    size_t indent = 0;
    std::optional<size_t> valueBytes; // of its "value" attribute
    bool carriesId = false;
};

class Walk
{
public:
    Walk (const char* text, size_t numBytes, const Bounds& b) : cursor (text, numBytes), bounds (b)
    {
        tally.textBytes = numBytes;
    }

    bool document()
    {
        if (! rulesHold())
            return false;

        cursor.skipSpace();

        if (atDeclaration() && ! cursor.skipPast ("?>"))
            return false;

        bool rootSeen = false;

        while (! cursor.atEnd())
            if (! (tally.depth > 0 ? content() : outsideRoot (rootSeen)))
                return false;

        return rootSeen && tally.depth == 0 && rulesHold();
    }

private:
    XmlTextCursor cursor;
    const Bounds& bounds;
    Tally tally;
    Span open[maxDepth + 1];

    bool rulesHold() const
    {
        return std::all_of (std::begin (rules), std::end (rules), [this] (const Rule& r) { return r.holds (tally, bounds); });
    }

    bool atDeclaration() const
    {
        if (! cursor.isAt ("<?xml") || cursor.remaining() <= 5)
            return false;

        const auto after = *cursor.at (cursor.position() + 5);
        return isXmlSpace (after) || after == '?';
    }

    bool is (const Span& span, std::string_view name) const
    {
        return span.length == name.size() && std::equal (name.begin(), name.end(), cursor.at (span.start));
    }

    Span nameHere()
    {
        const auto start = cursor.position();
        return { start, cursor.name() ? cursor.position() - start : 0 };
    }

    // White space, comments and the one root element.
    bool outsideRoot (bool& rootSeen)
    {
        if (cursor.skipSpace())
            return true;

        if (cursor.consume ("<!--"))
            return cursor.skipPast ("-->");

        if (rootSeen || ! cursor.consume ('<'))
            return false;

        rootSeen = true;
        return element();
    }

    bool content()
    {
        if (cursor.consume ("</"))
            return endTag();

        if (cursor.consume ("<!--"))
            return cursor.skipPast ("-->");

        // The reader makes an element of text of each section.
        if (cursor.consume ("<![CDATA["))
        {
            ++tally.elements;
            return rulesHold() && cursor.skipPast ("]]>");
        }

        if (cursor.consume ('<'))
            return element();

        return textRun();
    }

    // Text up to the next tag. ValueTree::fromXml drops it, so only its references count.
    bool textRun()
    {
        tally.references = 0;

        while (! cursor.atEnd() && cursor.next() != '<')
        {
            const auto fromReference = cursor.next() == '&';

            if ((fromReference ? cursor.reference() : cursor.character()) == XmlTextCursor::noCharacter)
                return false;

            tally.references += fromReference ? 1 : 0;
        }

        return rulesHold();
    }

    // After "<": the start tag, its attributes, and the element's written form.
    bool element()
    {
        const auto name = nameHere();

        if (name.length == 0)
            return false;

        StartTag tag { name, 2 * (size_t) tally.depth };
        ++tally.elements;
        tally.attributes = 0;
        tally.writtenBytes += 2 + tag.indent + 1 + name.length + 1 + 2 + tag.indent + 3 + name.length;

        Span names[maxAttributes];

        for (;;)
        {
            const auto spaced = cursor.skipSpace();

            if (cursor.consume ("/>"))
                return afterStartTag (tag, false);

            if (cursor.consume ('>'))
                return afterStartTag (tag, true);

            if (! spaced || ! attribute (tag, names))
                return false;
        }
    }

    bool afterStartTag (const StartTag& tag, bool opens)
    {
        // The framework binds each child of the root that carries an "id" to the parameter
        // of that ID, whatever its type, and writes the parameter's value into it.
        if (tally.depth == 1 && tag.carriesId)
            tally.writtenBytes += tag.valueBytes.has_value()
                                      ? longestNumberText - std::min (*tag.valueBytes, longestNumberText)
                                      : attributeWrittenBytes (tag.indent, tag.name.length, 5, longestNumberText);

        if (opens)
            open[tally.depth++] = tag.name;

        return rulesHold();
    }

    // One attribute: its name must be new to the element, which is checked only once the
    // count of attributes is within its bound, so it costs at most that count squared.
    bool attribute (StartTag& tag, Span* names)
    {
        const auto name = nameHere();

        if (name.length == 0 || (name.length >= 7 && std::equal (cursor.at (name.start), cursor.at (name.start) + 7, "base64:")))
            return false;

        ++tally.attributes;

        if (! rulesHold())
            return false;

        for (int i = 0; i < tally.attributes - 1; ++i)
            if (names[i].length == name.length && std::equal (cursor.at (name.start), cursor.at (name.start) + name.length, cursor.at (names[i].start)))
                tally.repeatedAttribute = true;

        names[tally.attributes - 1] = name;
        cursor.skipSpace();

        if (! cursor.consume ('='))
            return false;

        cursor.skipSpace();
        size_t valueBytes = 0;

        if (! value (valueBytes))
            return false;

        if (is (name, "value"))
            tag.valueBytes = valueBytes;

        tag.carriesId = tag.carriesId || is (name, "id");
        tally.writtenBytes += attributeWrittenBytes (tag.indent, tag.name.length, name.length, valueBytes);
        return rulesHold();
    }

    // A quoted attribute value: its references (and the characters the writer will write
    // as references), the bytes the reader copies and the bytes the writer makes of it.
    bool value (size_t& valueWrittenBytes)
    {
        if (cursor.atEnd() || (cursor.next() != '"' && cursor.next() != '\''))
            return false;

        const auto quote = cursor.next();
        cursor.consume (quote);
        tally.references = 0;
        size_t decodedBytes = 0;

        while (! cursor.atEnd() && cursor.next() != quote && cursor.next() != '<')
        {
            const auto fromReference = cursor.next() == '&';
            const auto c = fromReference ? cursor.reference() : cursor.character();

            if (c == XmlTextCursor::noCharacter)
                return false;

            const auto written = writtenBytes (c);
            tally.references += (fromReference || written > 1) ? 1 : 0;
            decodedBytes += stringBytes (c);
            valueWrittenBytes += written;
        }

        tally.copiedBytes += copiedBytes (tally.references, decodedBytes);
        return cursor.consume (quote);
    }

    bool endTag()
    {
        const auto& tag = open[tally.depth - 1];

        if (! cursor.consumeRepeat (tag.start, tag.length) || (! cursor.atEnd() && isXmlNameChar (cursor.next())))
            return false;

        cursor.skipSpace();
        --tally.depth;
        return cursor.consume ('>');
    }
};
} // namespace

bool isSafeXmlText (const char* text, size_t numBytes)
{
    return Walk (text, numBytes, stateBounds).document();
}

bool isSafeSettingsXmlText (const char* text, size_t numBytes)
{
    return Walk (text, numBytes, settingsBounds).document();
}

size_t attributeValueWrittenBytes (const juce::String& value)
{
    size_t bytes = 0;

    for (auto c = value.getCharPointer(); ! c.isEmpty();)
        bytes += writtenBytes ((unsigned long) c.getAndAdvance());

    return bytes;
}
