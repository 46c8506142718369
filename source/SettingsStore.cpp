#include "SettingsStore.h"

#include "SettingsValueRules.h"
#include "WholeFile.h"
#include "XmlTextCheck.h"

#include <cerrno>
#include <sys/stat.h>

namespace
{
// The framework's properties-file format.
const char* const fileTag = "PROPERTIES";
const char* const valueTag = "VALUE";
const char* const nameAttribute = "name";
const char* const valueAttribute = "val";

// As large as the settings check lets through: the standalone program keeps the audio
// setup and a whole state in base64 here.
constexpr size_t maxFileBytes = 4 << 20;

// The framework saves it 3 s after the last change, so a drag stores once.
constexpr int millisecondsBeforeSaving = 3000;

// Values that look like XML are handed to the framework's XML reader: when saving here,
// and by PropertySet::getXmlValue in the standalone wrapper.
bool looksLikeXml (const juce::String& value)
{
    return value.trimStart().startsWithChar ('<');
}

bool isSafeXmlValue (const juce::String& value)
{
    const auto utf8 = value.toUTF8();
    return isSafeSettingsXmlText (utf8.getAddress(), utf8.sizeInBytes() - 1);
}

bool isNothingOrRegularFile (const juce::File& file)
{
    struct stat status {};
    return ::stat (file.getFullPathName().toRawUTF8(), &status) != 0 ? errno == ENOENT : S_ISREG (status.st_mode);
}
} // namespace

SettingsStore::SettingsStore (const juce::File& fileToUse)
    : file (fileToUse)
{
    load();
}

SettingsStore::~SettingsStore()
{
    saveIfNeeded();
}

void SettingsStore::load()
{
    const auto content = WholeFile::read (file, maxFileBytes);

    if (! content || ! isSafeSettingsXmlText (static_cast<const char*> (content->getData()), content->getSize()))
        return;

    const auto document = juce::parseXMLIfTagMatches (
        juce::String::fromUTF8 (static_cast<const char*> (content->getData()), (int) content->getSize()), fileTag);

    if (document == nullptr)
        return;

    // As the framework reads it: a value is either the element inside or the attribute.
    for (auto* element : document->getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);
        const auto value = element->getFirstChildElement() != nullptr
                               ? element->getFirstChildElement()->toString (
                                   juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : element->getStringAttribute (valueAttribute);

        const auto accepted = name.isNotEmpty() && (! looksLikeXml (value) || isSafeXmlValue (value))
                                  ? acceptedSettingsValue (name, value)
                                  : std::nullopt;

        if (accepted)
            getAllProperties().set (name, *accepted);

        // The next save leaves out what was not taken as it stands, so no other reader of
        // the file meets it again.
        needsWriting = needsWriting || accepted != value;
    }
}

bool SettingsStore::save()
{
    const juce::ScopedLock valuesLock (getLock());
    stopTimer();

    if (! isNothingOrRegularFile (file) || ! file.getParentDirectory().createDirectory())
        return false;

    // The framework's writer: a value that is an XML document is stored as an element.
    juce::XmlElement document (fileTag);
    const auto& values = getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement (valueTag);
        const auto& value = values.getAllValues()[i];
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);

        std::unique_ptr<juce::XmlElement> child;

        if (looksLikeXml (value) && isSafeXmlValue (value))
            child = juce::parseXML (value);

        if (child != nullptr)
            element->addChildElement (child.release());
        else
            element->setAttribute (valueAttribute, value);
    }

    const auto text = document.toString();

    if (! WholeFile::replace (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    needsWriting = false;
    return true;
}

bool SettingsStore::saveIfNeeded()
{
    const juce::ScopedLock valuesLock (getLock());
    return ! needsWriting || save();
}

void SettingsStore::propertyChanged()
{
    needsWriting = true;
    startTimer (millisecondsBeforeSaving);
}

void SettingsStore::timerCallback()
{
    saveIfNeeded();
}
