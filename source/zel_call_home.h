#pragma once

#include "BackgroundUpdateRequest.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

class GlobalData;
class Settings;

// MD5 message digest (RFC 1321) of a byte string, kept here so the update request
// needs no crypto library. Feed the bytes, finalize, then read the 32 hex digits.
class MD5
{
public:
    MD5();

    void update (const std::uint8_t* input, std::uint32_t length);
    void finalize();
    std::string digestAsHex() const;

private:
    static constexpr std::uint32_t blockSize = 64;

    void transform (const std::uint8_t* block);

    bool finalized = false;
    std::uint8_t buffer[blockSize];
    std::uint32_t count[2] = { 0, 0 };
    std::uint32_t state[4];
    std::uint8_t digest[16] = {};
};

// Asks the maker's web service, at most once per local day, whether a newer version
// exists, and offers the download in a question box when it does. The request runs on
// a thread of its own, so the window it is made for opens at once; the answer counts
// only while this object (owned by that window's page) lives. Every failure ends the
// check silently.
class CallHome
{
public:
    CallHome (GlobalData* globalDataToUse, Settings* settingsToUse);

    // Message thread, once. Writes the day stamp when the check is due and starts the
    // request; the answer arrives later on the message thread. Never throws.
    void calling();

    // True from a request's start until its answer has been handled on the message thread.
    bool isAsking() const noexcept { return asking; }

    // Replaces the day stamp with the stream's text.
    void SafeFile (std::stringstream& text);

    // Called with the reply when it reports a newer version; opens the question box
    // unless a test replaces it to watch the decision without a desktop.
    std::function<void (const juce::String& reply)> announceUpdate;

    static void showUpdateQuestion (const juce::String& reply);

    // The update request for this installation; empty when the service address is unusable.
    static juce::String requestAddress (const GlobalData& globalData, const Settings& settings);

private:
    bool readDayStamp();
    void answer (const UpdateRequest::Reply& reply);

    GlobalData* globalData;
    Settings* settings;
    int currentDay = 0;
    int savedDay = 0;
    int currentYear = 0;
    int savedYear = 0;

    bool asking = false;

    // Last, so a running request is cancelled and joined first: closing the window or
    // unloading the plug-in leaves nothing running.
    BackgroundUpdateRequest background;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CallHome)
};
