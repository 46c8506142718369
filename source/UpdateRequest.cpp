/*
 * Performs one bounded GET through libcurl's multi interface, so that a waiting transfer can be
 * woken by cancel() from another thread. configure ties the easy handle's write and progress
 * callbacks to a Transfer that gathers the body and watches the shared cancelled flag. fetch
 * drives the handle with perform and poll until it finishes, is cancelled or fails, then reads its
 * result and response code. The multi handle lives as long as the object and serves each fetch.
 */
#include "UpdateRequest.h"

#include <curl/curl.h>

namespace
{
constexpr long totalTimeoutMs = 15000;
constexpr long connectionTimeoutMs = 10000;
constexpr long maxRedirects = 5;
constexpr std::size_t maxBodyBytes = 64 * 1024;

struct Transfer
{
    std::string body;
    const std::atomic<bool>& cancelled;
};

std::size_t collectBody (char* data, std::size_t size, std::size_t count, void* userData)
{
    auto& transfer = *static_cast<Transfer*> (userData);
    const auto bytes = size * count;

    // Written as a subtraction so the sum cannot overflow; body.size() never passes maxBodyBytes,
    // so the difference never wraps.
    if (bytes > maxBodyBytes - transfer.body.size())
        return 0; // anything but the byte count ends the transfer with an error

    transfer.body.append (data, bytes);
    return bytes;
}

// A non-zero return aborts the transfer, which catches a cancel that arrives while curl is working
// between polls.
int checkCancelled (void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*> (userData)->cancelled.load() ? 1 : 0;
}

bool configure (CURL* easy, const char* address, Transfer& transfer)
{
    // Built on each call; libcurl copies string options, so the local string may go once configure
    // returns.
    const auto userAgent = std::string ("curl/") + curl_version_info (CURLVERSION_NOW)->version;

    return curl_easy_setopt (easy, CURLOPT_URL, address) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, maxRedirects) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, connectionTimeoutMs) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, totalTimeoutMs) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, collectBody) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, checkCancelled) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK
        && curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}
} // namespace

UpdateRequest::UpdateRequest()
    : multi (curl_multi_init())
{
}

UpdateRequest::~UpdateRequest()
{
    if (multi != nullptr)
        curl_multi_cleanup (static_cast<CURLM*> (multi));
}

void UpdateRequest::cancel()
{
    cancelled = true;

    if (multi != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (multi));
}

UpdateRequest::Reply UpdateRequest::fetch (const juce::String& address)
{
    auto* const multiHandle = static_cast<CURLM*> (multi);
    Transfer transfer { {}, cancelled };

    if (multiHandle == nullptr || cancelled)
        return { cancelled ? Outcome::cancelled : Outcome::failed, {} };

    auto* const easy = curl_easy_init();

    if (easy == nullptr)
        return {};

    auto result = CURLE_FAILED_INIT;
    long status = 0;

    if (configure (easy, address.toRawUTF8(), transfer)
        && curl_multi_add_handle (multiHandle, easy) == CURLM_OK)
    {
        // curl's own time-outs end the transfer; the wait wakes early when cancel() is called.
        for (int running = 1; running > 0 && ! cancelled;)
            if (curl_multi_perform (multiHandle, &running) != CURLM_OK
                || (running > 0 && curl_multi_poll (multiHandle, nullptr, 0, 1000, nullptr) != CURLM_OK))
                break;

        int queued = 0;

        // Only this easy handle's DONE message counts; when the loop ended before one, result
        // stays CURLE_FAILED_INIT and the reply is failed.
        while (auto* message = curl_multi_info_read (multiHandle, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                result = message->data.result;

        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        curl_multi_remove_handle (multiHandle, easy);
    }

    curl_easy_cleanup (easy);

    // A cancel outranks any result, even a transfer that completed.
    if (cancelled)
        return { Outcome::cancelled, {} };

    if (result != CURLE_OK)
        return {};

    return { Outcome::complete, std::move (transfer.body), status };
}
