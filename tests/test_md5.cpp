#include "zel_call_home.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string digestOf (const std::string& bytes)
{
    MD5 md5;
    md5.update (reinterpret_cast<const std::uint8_t*> (bytes.data()),
                static_cast<std::uint32_t> (bytes.size()));
    md5.finalize();
    return md5.digestAsHex();
}

struct DigestCase
{
    std::string input;
    const char* expected;
};

// Expected values come from `printf %s <input> | md5sum` and, for the suite,
// match the list in RFC 1321.
const std::string sentence = "Nebelgrund measures its rooms in fog, not in metres; the tail decays slowly.";
} // namespace

TEST (MD5, Rfc1321TestSuite)
{
    const std::vector<DigestCase> cases {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("\"" + c.input + "\"");
        EXPECT_EQ (digestOf (c.input), c.expected);
    }
}

// 55 bytes leave room for padding and length in the last block; 56 to 63 push the
// length into an extra block; 64 fill a block before any padding starts.
TEST (MD5, LengthsAroundTheBlockBoundary)
{
    const std::vector<DigestCase> cases {
        { sentence.substr (0, 55), "92cf14cdd2946be38521fb9073341c98" },
        { sentence.substr (0, 56), "61163f3b4577770d965c69b3a7fa51bc" },
        { sentence.substr (0, 63), "edf6975a2f431bc7effecce99428e4a4" },
        { sentence.substr (0, 64), "e9be98c8180f32513be63f15a3531edf" },
        { sentence.substr (0, 65), "b29ee0ab8f1a4d16a7d0fab1009e296a" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.input.size()) + " bytes");
        EXPECT_EQ (digestOf (c.input), c.expected);
    }
}

TEST (MD5, EveryByteValueAndManyBlocks)
{
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.push_back (static_cast<char> (i));

    EXPECT_EQ (digestOf (allBytes), "e2c865db4162bed963bfaa9ef6ac18f0");
    EXPECT_EQ (digestOf (std::string (1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

// Feeding a message in two pieces, split anywhere, must give the one-piece digest:
// this exercises every fill level of the block buffer.
TEST (MD5, PiecewiseFeedingMatchesOnePiece)
{
    const auto message = sentence + sentence;
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (message.data());
    const auto expected = digestOf (message);
    ASSERT_EQ (expected, "95ab9bcc3a0056263c84c127014682b9");

    for (std::uint32_t split = 0; split <= message.size(); ++split)
    {
        SCOPED_TRACE ("split at " + std::to_string (split));
        MD5 md5;
        md5.update (bytes, split);
        md5.update (bytes + split, static_cast<std::uint32_t> (message.size()) - split);
        md5.finalize();
        EXPECT_EQ (md5.digestAsHex(), expected);
    }
}

TEST (MD5, SecondFinalizeKeepsTheDigest)
{
    MD5 md5;
    md5.update (reinterpret_cast<const std::uint8_t*> ("abc"), 3);
    md5.finalize();
    md5.finalize();
    EXPECT_EQ (md5.digestAsHex(), "900150983cd24fb0d6963f7d28e17f72");
}
