/*
 * Runs at most one update check a day and hashes the installation code with MD5 for the request.
 * calling() reads a day stamp from the user's application-data folder and returns if the stamp is
 * not older than today. Otherwise it writes today's stamp and starts a background request to an
 * address built from the service base, the device type, the version and the hash. answer()
 * receives the reply on the message thread, through a weak reference, and passes a newer-version
 * reply to announceUpdate. MD5 keeps a bit count and a partial 64-byte block, so calls must run as
 * update(), then finalize(), then digestAsHex().
 */
#include "zel_call_home.h"

#include "UpdateBoxes.h"
#include "UpdateReply.h"
#include "UpdateRequest.h"
#include "WholeFile.h"
#include "zel_global_data.h"
#include "zel_settings.h"
#include "zel_text.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <ctime>

//==============================================================================
namespace
{
// A shift of 0 or 32 would shift a 32-bit value by 32 bits, which is undefined. Every step passes
// a shift from 4 to 23.
std::uint32_t rotateLeft (std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

std::uint32_t F (std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
std::uint32_t G (std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
std::uint32_t H (std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
std::uint32_t I (std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

template <typename Round>
void step (Round round, std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
           std::uint32_t word, int shift, std::uint32_t constant)
{
    // One step adds the round function of the other three words, one message word and the step's
    // constant into a, rotates the sum and adds b.
    a = b + rotateLeft (a + round (b, c, d) + word + constant, shift);
}

void encodeLittleEndian (std::uint8_t* output, const std::uint32_t* input, std::size_t numWords)
{
    // Byte i*4 + k takes bits 8k to 8k+7 of word i, so the least significant byte comes first.
    for (std::size_t i = 0; i < numWords; ++i)
        for (std::size_t byte = 0; byte < 4; ++byte)
            output[i * 4 + byte] = static_cast<std::uint8_t> (input[i] >> (8 * byte));
}

void decodeLittleEndian (std::uint32_t* output, const std::uint8_t* input, std::size_t numWords)
{
    for (std::size_t i = 0; i < numWords; ++i)
        output[i] = static_cast<std::uint32_t> (input[i * 4])
                  | static_cast<std::uint32_t> (input[i * 4 + 1]) << 8
                  | static_cast<std::uint32_t> (input[i * 4 + 2]) << 16
                  | static_cast<std::uint32_t> (input[i * 4 + 3]) << 24;
}
} // namespace

MD5::MD5()
    : state { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 }
{
}

void MD5::update (const std::uint8_t* input, std::uint32_t length)
{
    // count[0] holds the message length in bits, so this gives the number of bytes already waiting
    // in buffer.
    auto index = (count[0] / 8) % blockSize;

    const auto addedBits = length << 3;
    count[0] += addedBits;
    // count is a 64-bit bit total split across two words. A wrap of the low word carries into the
    // high word, and length >> 29 adds the bits that the << 3 shifted out.
    if (count[0] < addedBits)
        ++count[1];
    count[1] += length >> 29;

    const auto firstPart = blockSize - index;
    std::uint32_t offset = 0;

    // For example, with the buffer empty and 100 bytes: the first 64 fill the buffer and are
    // transformed, the loop stops because 128 > 100, and the last 36 bytes wait in buffer.
    if (length >= firstPart)
    {
        std::memcpy (buffer + index, input, firstPart);
        transform (buffer);

        for (offset = firstPart; offset + blockSize <= length; offset += blockSize)
            transform (input + offset);

        index = 0;
    }

    std::memcpy (buffer + index, input + offset, length - offset);
}

void MD5::finalize()
{
    static const std::uint8_t padding[blockSize] = { 0x80 };

    // A second call does nothing and keeps the digest already made.
    if (finalized)
        return;

    std::uint8_t bits[8];
    // The length is encoded before padding, because the update calls below also add to count.
    encodeLittleEndian (bits, count, 2);

    const auto index = (count[0] / 8) % blockSize;
    // Padding ends 8 bytes short of a block boundary. At index 36 the padding is 20 bytes, making
    // 64 with the length. At index 60 it is 60 bytes, making 128, which is two blocks.
    const auto paddingLength = index < 56 ? 56 - index : 120 - index;
    update (padding, paddingLength);
    update (bits, 8);

    encodeLittleEndian (digest, state, 4);

    // This clears the buffered input and the count. After finalize only digest and state remain
    // meaningful.
    std::memset (buffer, 0, sizeof (buffer));
    count[0] = count[1] = 0;
    finalized = true;
}

std::string MD5::digestAsHex() const
{
    char text[33];

    // Each call writes two hex digits and a terminator into three bytes. The last terminator lands
    // in text[32], which the std::string constructor leaves out.
    for (std::size_t i = 0; i < 16; ++i)
        std::snprintf (text + i * 2, 3, "%02x", digest[i]);

    return std::string (text, 32);
}

void MD5::transform (const std::uint8_t* block)
{
    // The 16 little-endian words of the block are mixed through four rounds of 16 steps, working
    // on copies of the state.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t x[16];
    decodeLittleEndian (x, block, 16);

    step (F, a, b, c, d, x[ 0],  7, 0xd76aa478);
    step (F, d, a, b, c, x[ 1], 12, 0xe8c7b756);
    step (F, c, d, a, b, x[ 2], 17, 0x242070db);
    step (F, b, c, d, a, x[ 3], 22, 0xc1bdceee);
    step (F, a, b, c, d, x[ 4],  7, 0xf57c0faf);
    step (F, d, a, b, c, x[ 5], 12, 0x4787c62a);
    step (F, c, d, a, b, x[ 6], 17, 0xa8304613);
    step (F, b, c, d, a, x[ 7], 22, 0xfd469501);
    step (F, a, b, c, d, x[ 8],  7, 0x698098d8);
    step (F, d, a, b, c, x[ 9], 12, 0x8b44f7af);
    step (F, c, d, a, b, x[10], 17, 0xffff5bb1);
    step (F, b, c, d, a, x[11], 22, 0x895cd7be);
    step (F, a, b, c, d, x[12],  7, 0x6b901122);
    step (F, d, a, b, c, x[13], 12, 0xfd987193);
    step (F, c, d, a, b, x[14], 17, 0xa679438e);
    step (F, b, c, d, a, x[15], 22, 0x49b40821);

    step (G, a, b, c, d, x[ 1],  5, 0xf61e2562);
    step (G, d, a, b, c, x[ 6],  9, 0xc040b340);
    step (G, c, d, a, b, x[11], 14, 0x265e5a51);
    step (G, b, c, d, a, x[ 0], 20, 0xe9b6c7aa);
    step (G, a, b, c, d, x[ 5],  5, 0xd62f105d);
    step (G, d, a, b, c, x[10],  9, 0x02441453);
    step (G, c, d, a, b, x[15], 14, 0xd8a1e681);
    step (G, b, c, d, a, x[ 4], 20, 0xe7d3fbc8);
    step (G, a, b, c, d, x[ 9],  5, 0x21e1cde6);
    step (G, d, a, b, c, x[14],  9, 0xc33707d6);
    step (G, c, d, a, b, x[ 3], 14, 0xf4d50d87);
    step (G, b, c, d, a, x[ 8], 20, 0x455a14ed);
    step (G, a, b, c, d, x[13],  5, 0xa9e3e905);
    step (G, d, a, b, c, x[ 2],  9, 0xfcefa3f8);
    step (G, c, d, a, b, x[ 7], 14, 0x676f02d9);
    step (G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    step (H, a, b, c, d, x[ 5],  4, 0xfffa3942);
    step (H, d, a, b, c, x[ 8], 11, 0x8771f681);
    step (H, c, d, a, b, x[11], 16, 0x6d9d6122);
    step (H, b, c, d, a, x[14], 23, 0xfde5380c);
    step (H, a, b, c, d, x[ 1],  4, 0xa4beea44);
    step (H, d, a, b, c, x[ 4], 11, 0x4bdecfa9);
    step (H, c, d, a, b, x[ 7], 16, 0xf6bb4b60);
    step (H, b, c, d, a, x[10], 23, 0xbebfbc70);
    step (H, a, b, c, d, x[13],  4, 0x289b7ec6);
    step (H, d, a, b, c, x[ 0], 11, 0xeaa127fa);
    step (H, c, d, a, b, x[ 3], 16, 0xd4ef3085);
    step (H, b, c, d, a, x[ 6], 23, 0x04881d05);
    step (H, a, b, c, d, x[ 9],  4, 0xd9d4d039);
    step (H, d, a, b, c, x[12], 11, 0xe6db99e5);
    step (H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    step (H, b, c, d, a, x[ 2], 23, 0xc4ac5665);

    step (I, a, b, c, d, x[ 0],  6, 0xf4292244);
    step (I, d, a, b, c, x[ 7], 10, 0x432aff97);
    step (I, c, d, a, b, x[14], 15, 0xab9423a7);
    step (I, b, c, d, a, x[ 5], 21, 0xfc93a039);
    step (I, a, b, c, d, x[12],  6, 0x655b59c3);
    step (I, d, a, b, c, x[ 3], 10, 0x8f0ccc92);
    step (I, c, d, a, b, x[10], 15, 0xffeff47d);
    step (I, b, c, d, a, x[ 1], 21, 0x85845dd1);
    step (I, a, b, c, d, x[ 8],  6, 0x6fa87e4f);
    step (I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    step (I, c, d, a, b, x[ 6], 15, 0xa3014314);
    step (I, b, c, d, a, x[13], 21, 0x4e0811a1);
    step (I, a, b, c, d, x[ 4],  6, 0xf7537e82);
    step (I, d, a, b, c, x[11], 10, 0xbd3af235);
    step (I, c, d, a, b, x[ 2], 15, 0x2ad7d2bb);
    step (I, b, c, d, a, x[ 9], 21, 0xeb86d391);

    // Adding the mixed words back to the incoming state chains each block onto all the blocks
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

//==============================================================================
namespace
{
const char* const stampFileName = "UpdateSettings.ini";
const char* const baseAddressVariable = "NEBELGRUND_UPDATE_BASE_URL";

juce::File getUpdateSettingsDir()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Orbenwald")
                      .getChildFile ("Nebelgrund");
    // The folder is created on every lookup, so a stamp write does not fail for a missing folder.
    folder.createDirectory();
    return folder;
}

// Scheme and host of the update service: the build's default unless the environment
// names another. Anything but an http or https address gives an empty text, which
// ends the check (a file:// address would otherwise be read from disk).
juce::String serviceBaseAddress()
{
    // A non-empty environment variable replaces the build's default base address.
    auto base = juce::SystemStats::getEnvironmentVariable (baseAddressVariable, {});

    if (base.isEmpty())
        base = NEBELGRUND_UPDATE_BASE_URL;

    base = base.trimCharactersAtEnd ("/");

    for (auto* scheme : { "http://", "https://" })
        if (base.startsWithIgnoreCase (scheme) && base.length() > (int) std::strlen (scheme))
            return base;

    return {};
}

} // namespace

CallHome::CallHome (GlobalData* globalDataToUse, Settings* settingsToUse)
    : announceUpdate (&CallHome::showUpdateQuestion),
      globalData (globalDataToUse),
      settings (settingsToUse)
{
}

bool CallHome::readDayStamp()
{
    // A real stamp is "365:::126"; a larger file, or anything but a regular file, counts as none.
    constexpr size_t maxStampBytes = 256;
    // readText's empty result, for a missing, oversized or irregular file, becomes an empty text,
    // which fails the test below.
    const auto stamp = WholeFile::readText (getUpdateSettingsDir().getChildFile (stampFileName), maxStampBytes)
                           .value_or (juce::String());
    const auto colon = stamp.indexOfChar (':');

    // At least two characters must follow the first colon, so "365:" or a stamp without a colon
    // reads as no stamp.
    if (colon < 0 || stamp.length() - colon - 1 < 2)
        return false;

    savedDay = StringInInt (stamp.substring (0, colon).toStdString());
    // Starting three characters after the colon skips the ":::" separator: "365:::126" gives day
    // "365" and year "126".
    savedYear = StringInInt (stamp.substring (colon + 3).toStdString());
    return true;
}

void CallHome::calling()
{
    if (globalData == nullptr || settings == nullptr)
        return;

    const auto now = std::time (nullptr);
    std::tm local {};
    // tm_yday counts days from 0 and tm_year counts years since 1900, the same units the stamp
    // stores.
    localtime_r (&now, &local);
    currentDay = local.tm_yday;
    currentYear = local.tm_year;

    const auto stampPresent = readDayStamp();

    // A present stamp whose year and day are both at least today's means the check already ran, so
    // nothing else happens.
    if (stampPresent && currentYear <= savedYear && currentDay <= savedDay)
        return;

    // The stamp goes first, so a request that fails still counts as today's check.
    std::stringstream stamp;
    // This writes the same "day:::year" form that readDayStamp parses.
    stamp << currentDay << ":::" << currentYear;
    SafeFile (stamp);

    // From here on nothing may escape: the window opens whatever the check meets.
    try
    {
        const auto address = requestAddress (*globalData, *settings);

        // An empty address means the base was refused. The stamp is already written, so no request
        // is made until the next day.
        if (address.isEmpty())
            return;

        // The page may be gone by the time the reply reaches the message thread.
        asking = background.start (address, [self = juce::WeakReference<CallHome> (this)] (const UpdateRequest::Reply& reply)
        {
            if (auto* check = self.get())
                check->answer (reply);
        });
    }
    catch (...)
    {
        // If starting the request threw, no reply will come, so the flag is cleared here.
        asking = false;
    }
}

void CallHome::answer (const UpdateRequest::Reply& reply)
{
    // The flag is cleared first, so it is reset even if the check below throws.
    asking = false;

    try
    {
        // All three conditions are needed: a complete reply, a newer version in it, and a callback
        // to call. Any exception from parsing or from the callback is swallowed.
        if (reply.isCompleteSuccess() && UpdateReply::reportsNewerVersion (reply.text()) && announceUpdate)
            announceUpdate (reply.text());
    }
    catch (...)
    {
    }
}

void CallHome::SafeFile (std::stringstream& text)
{
    WholeFile::replaceWithText (getUpdateSettingsDir().getChildFile (stampFileName), text.str());
}

juce::String CallHome::requestAddress (const GlobalData& globalData, const Settings& settings)
{
    const auto base = serviceBaseAddress();

    if (base.isEmpty())
        return {};

    const auto code = globalData.installationCode.toUTF8();
    MD5 md5;
    // sizeInBytes counts the terminating zero, which the hash leaves out.
    md5.update (reinterpret_cast<const std::uint8_t*> (code.getAddress()),
                static_cast<std::uint32_t> (code.sizeInBytes() - 1));
    md5.finalize();

    // The address is the base followed by /Plugin/geraettypId/, the device type, /Mac/, the
    // version and the 32-character lowercase hex digest.
    return base + "/Plugin/geraettypId/" + juce::String (IntInString (settings.deviceTypeId)) + "/Mac/"
         + juce::String (settings.version) + "/" + md5.digestAsHex();
}

void CallHome::showUpdateQuestion (const juce::String& reply)
{
    // The same base address that served the request is passed to resolve the download address from
    // the reply.
    UpdateBoxes::showUpdateQuestion (UpdateReply::downloadAddress (reply, serviceBaseAddress()));
}
