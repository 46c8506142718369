#include "zel_load_save.h"

#include "WholeFile.h"
#include "zel_global_data.h"
#include "zel_settings.h"
#include "zel_text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace
{
constexpr auto storage = PathResolver::Storage::userConfiguration;

// A real GUI settings file holds five short lines; anything much larger is not one.
constexpr size_t maxGuiSettingsBytes = 4096;

juce::File childFolder (const juce::File& parent, const juce::String& name)
{
    return name.isEmpty() ? parent : parent.getChildFile (name);
}

juce::String fromStd (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// A value of the settings file; nothing when the part around it is malformed.
using SettingsValue = std::optional<std::string>;

// Takes five values by position: each runs from two characters after the first "="
// of the remaining text up to the next ";". A missing ";" leaves the value empty.
std::array<SettingsValue, 5> splitValues (std::string text)
{
    std::array<SettingsValue, 5> values;

    for (auto& value : values)
    {
        const auto end = text.find (';');

        if (end == std::string::npos)
        {
            value = std::string();
            continue;
        }

        // An "=" missing, beyond the ";" or right before it leaves no place for a value.
        if (const auto equals = text.find ('='); equals != std::string::npos && equals + 2 <= end)
            value = text.substr (equals + 2, end - (equals + 2));

        text.erase (0, end + 1);
    }

    return values;
}

std::optional<float> readFloat (const std::string& text)
{
    try
    {
        if (const auto number = std::stof (text); std::isfinite (number))
            return number;
    }
    catch (const std::logic_error&)
    {
        // Not a number, or beyond the range of a float.
    }

    return {};
}

// Large resolutions come from whole numbers up to the int limit, which a float
// rounds past it; cutting toward zero must not overflow.
int truncateToInt (float value)
{
    return (int) std::trunc (std::clamp ((double) value, (double) INT_MIN, (double) INT_MAX));
}

void writeGuiSettings (GlobalData& data)
{
    SafeAndLoad writer (&data, data.settings);
    std::stringstream text;
    text << "Size = " << FloatInString (data.guiSize) << ";\n"
         << "Knob Resolution = " << IntInString (truncateToInt (data.knobResolution)) << ";\n"
         << "FPS = " << IntInString (data.fps) << ";\n"
         << "ZeroPreset = " << IntInString (data.zeroPreset ? 1 : 0) << ";\n"
         << "MonoMode = " << IntInString (data.monoMode ? 1 : 0) << ";\n";
    writer.SafeFiles (0, "GuiSettings", text, 0);
}
} // namespace

juce::File PathResolver::rootFor (Storage) const
{
    const auto base = useCustomRoot ? juce::File (customRoot)
                                    : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return childFolder (childFolder (base, companyFolder), productFolder);
}

juce::Result PathResolver::ensureInstanceTree (Storage storageKind) const
{
    const auto root = rootFor (storageKind);
    const auto instance = childFolder (root, instanceFolder);

    for (const auto& folder : { root, instance, instance.getChildFile ("Images") })
        if (auto result = folder.createDirectory(); result.failed())
            return result;

    return juce::Result::ok();
}

SafeAndLoad::SafeAndLoad (GlobalData* globalDataToUse, Settings* settingsToUse)
    : settings (settingsToUse), globalData (globalDataToUse)
{
}

PathResolver SafeAndLoad::makeResolver() const
{
    PathResolver resolver;
    resolver.companyFolder = fromStd (settings->GetFirmenName());
    resolver.productFolder = fromStd (settings->GetDeviceName());
    resolver.instanceFolder = fromStd (IntInString (globalData->instanceNumber));
    return resolver;
}

void SafeAndLoad::SafeFiles (int, std::string name, std::stringstream& text, int)
{
    const auto resolver = makeResolver();

    if (resolver.ensureInstanceTree (storage).failed())
        return;

    const auto file = childFolder (resolver.rootFor (storage), resolver.instanceFolder).getChildFile (fromStd (name + ".txt"));
    WholeFile::replaceWithText (file, fromStd (text.str()));
}

void SafeAndLoad::LoadGraubergGuiSettings()
{
    const auto resolver = makeResolver();

    if (resolver.ensureInstanceTree (storage).failed())
        return;

    const auto source = resolver.rootFor (storage).getChildFile ("GuiSettings.txt");

    const auto text = WholeFile::readText (source, maxGuiSettingsBytes).value_or (juce::String()).toStdString();

    if (text.empty())
        return;

    const auto values = splitValues (text);

    if (values[0])
        if (const auto size = readFloat (*values[0]))
            globalData->guiSize = *size;

    writeGuiSettings (*globalData);

    if (values[1])
        globalData->knobResolution = (float) StringInInt (*values[1]);

    writeGuiSettings (*globalData);

    if (values[4])
        globalData->zeroPreset = *values[4] != "0";

    writeGuiSettings (*globalData);

    if (values[3] && ! values[3]->empty())
        globalData->fps = StringInInt (*values[3]);
}
