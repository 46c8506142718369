/*
 * Turns the render tool's argument list into a RenderOptions, or into nothing plus a one-line
 * error. Each argument starting with "--" takes the next argument as its value, which parseNumber
 * (whole text a finite number) and parseWhole (also integral and in range) check. All other
 * arguments are positional. The first bad argument stops parsing, and exactly two positional
 * paths, input then output, must remain.
 */
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Whitespace is trimmed first, then strtod must consume every remaining character.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return {};

    const char* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (start, &end);

    // end == start means no number was read, a non-null *end means trailing text such as "2x", and
    // isfinite refuses inf, nan and overflow such as "1e999".
    if (end == start || *end != '\0' || ! std::isfinite (value))
        return {};

    return value;
}

std::optional<int> parseWhole (const juce::String& text, int minimum, int maximum)
{
    const auto value = parseNumber (text);

    // The floor test refuses fractions such as "2.5", and the bounds are checked on the double, so
    // out-of-range values never reach the int cast: "3" for channels (1 to 2) fails.
    if (! value || *value != std::floor (*value) || *value < minimum || *value > maximum)
        return {};

    return (int) *value;
}
} // namespace

std::optional<RenderOptions::Setting> parseSetting (const juce::String& text)
{
    if (! text.contains ("="))
        return {};

    // Splits at the first '=', so "mix=1=2" gives id "mix" and value text "1=2", which parseNumber
    // refuses, and "=3" fails for its empty id.
    const auto id = text.upToFirstOccurrenceOf ("=", false, false);
    const auto value = parseNumber (text.fromFirstOccurrenceOf ("=", false, false));

    if (id.isEmpty() || ! value)
        return {};

    return RenderOptions::Setting { id, (float) *value };
}

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! arg.startsWith ("--"))
        {
            positional.add (arg);
            continue;
        }

        // Every option needs a following argument, even one that itself starts with "--", so an
        // option given last fails here.
        if (i + 1 >= args.size())
        {
            error = "missing value after " + arg;
            return {};
        }

        // Pre-increment consumes the value so the loop does not treat it as positional.
        const auto value = args[++i];

        if (arg == "--rate")
        {
            const auto rate = parseNumber (value);

            // Any rate from 1000 to 768000 Hz inclusive is accepted, fractions included.
            if (! rate || *rate < 1000.0 || *rate > 768000.0)
            {
                error = "bad sample rate: " + value;
                return {};
            }

            options.rate = *rate;
        }
        else if (arg == "--block")
        {
            const auto block = parseWhole (value, 1, 1 << 20);

            if (! block)
            {
                error = "bad block size: " + value;
                return {};
            }

            options.blockSize = *block;
        }
        else if (arg == "--channels")
        {
            const auto channels = parseWhole (value, 1, 2);

            if (! channels)
            {
                error = "bad channel count (1 or 2): " + value;
                return {};
            }

            options.channels = *channels;
        }
        else if (arg == "--set")
        {
            const auto setting = parseSetting (value);

            if (! setting)
            {
                error = "bad --set, expected ID=VALUE: " + value;
                return {};
            }

            options.settings.push_back (*setting);
        }
        else if (arg == "--at")
        {
            // Both halves are parsed before the colon test below, which catches text with no ':'
            // at all: "4:mix=0.5" gives block 4 and setting mix=0.5.
            const auto block = parseWhole (value.upToFirstOccurrenceOf (":", false, false), 0, std::numeric_limits<int>::max());
            const auto setting = parseSetting (value.fromFirstOccurrenceOf (":", false, false));

            if (! value.contains (":") || ! block || ! setting)
            {
                error = "bad --at, expected BLOCK:ID=VALUE: " + value;
                return {};
            }

            // Timed settings keep command-line order, and repeats are kept.
            options.timedSettings.push_back ({ *block, *setting });
        }
        else if (arg == "--state-in")
            options.stateIn = value;
        else if (arg == "--state-out")
            options.stateOut = value;
        else if (arg == "--load-preset" || arg == "--save-preset")
        {
            if (value.isEmpty())
            {
                error = "empty preset name after " + arg;
                return {};
            }

            (arg == "--load-preset" ? options.presetName : options.savePresetName) = value;
        }
        else
        {
            error = "unknown option: " + arg;
            return {};
        }
    }

    // Checked only after every option has parsed, so a bad option is reported before a wrong path
    // count.
    if (positional.size() != 2)
    {
        error = "usage: nebelgrund-render [--rate HZ] [--block N] [--channels 1|2] [--set ID=VALUE]... "
                "[--at BLOCK:ID=VALUE]... [--state-in FILE] [--load-preset NAME] [--save-preset NAME] [--state-out FILE] "
                "IN.f32 OUT.f32";
        return {};
    }

    options.inputPath = positional[0];
    options.outputPath = positional[1];
    return options;
}
