// The identity record, the run-time record and the number/text helpers.

#include "zel_global_data.h"
#include "zel_settings.h"
#include "zel_text.h"

#include <gtest/gtest.h>

// Output matches a default stream: six significant digits, no trailing zeros, and exponent form
// for large or tiny values, e.g. 1234567 gives 1.23457e+06.
TEST (TextHelpers, FloatInStringUsesTheStreamDefaults)
{
    const std::pair<float, const char*> cases[] {
        { 0.1f, "0.1" }, { 0.001f, "0.001" }, { 2.0f, "2" }, { -0.5f, "-0.5" },
        { 1234567.0f, "1.23457e+06" }, { 0.00001f, "1e-05" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (FloatInString (value), text) << value;
}

// Leading spaces are skipped and a sign is allowed. Reading stops at the first non-digit ("0.001"
// gives 0). Text with no digits gives 0, and values beyond the int range clamp to its limits.
TEST (TextHelpers, StringInIntReadsALeadingNumberAndSaturates)
{
    const std::pair<const char*, int> cases[] {
        { "30", 30 }, { "  42abc", 42 }, { "+7", 7 }, { "0.001", 0 }, { "abc", 0 }, { "", 0 },
        { "   ", 0 }, { "99999999999", 2147483647 }, { "-99999999999", -2147483647 - 1 }, { "-12", -12 },
    };

    for (const auto& [text, value] : cases)
        EXPECT_EQ (StringInInt (text), value) << '"' << text << '"';
}

TEST (TextHelpers, IntInStringWritesPlainDecimals)
{
    EXPECT_EQ (IntInString (0), "0");
    EXPECT_EQ (IntInString (-5), "-5");
    EXPECT_EQ (IntInString (54), "54");
    EXPECT_EQ (IntInString (1000000), "1000000");
}

TEST (Records, SettingsHoldTheFixedIdentity)
{
    Settings settings;
    EXPECT_EQ (settings.GetDeviceName(), "Nebelgrund");
    EXPECT_EQ (settings.GetFirmenName(), "");
    EXPECT_EQ (settings.version, "1.2.5");
    EXPECT_EQ (settings.deviceTypeId, 54);

    // GetDeviceName returns a copy, so changing it must leave the settings untouched.
    auto first = settings.GetDeviceName();
    first[0] = 'X';
    EXPECT_EQ (settings.GetDeviceName(), "Nebelgrund");
}

TEST (Records, GlobalDataStartsWithItsInitialValues)
{
    Settings settings;
    // The record keeps the settings pointer it was given. installationCode starts empty, unlike
    // the code a processor fills in.
    GlobalData data (&settings);

    EXPECT_EQ (data.settings, &settings);
    EXPECT_EQ (data.instanceNumber, 0);
    EXPECT_FLOAT_EQ (data.guiSize, 0.1f);
    EXPECT_FLOAT_EQ (data.knobResolution, 0.001f);
    EXPECT_EQ (data.fps, 30);
    EXPECT_TRUE (data.zeroPreset);
    EXPECT_FALSE (data.monoMode);
    EXPECT_FALSE (data.presetLoadRequested);
    EXPECT_FALSE (data.presetSaveRequested);
    EXPECT_FALSE (data.keepMixOnLoad);
    EXPECT_TRUE (data.presetLoadPath.empty());
    EXPECT_TRUE (data.presetSavePath.isEmpty());
    EXPECT_TRUE (data.installationCode.isEmpty());
}
