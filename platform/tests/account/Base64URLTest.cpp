/*
 * Checks Base64URL against fixed vectors, malformed text and an independent peer. Encoding must
 * yield the URL-safe alphabet without padding, while decoding also takes the standard alphabet and
 * correct padding, and gives nullopt for anything malformed. The last test needs the basenc
 * command on the machine that runs it.
 */
#include "platform/account/Base64URL.hpp"
#include "platform/testing/RunCommand.hpp"

#include <gtest/gtest.h>
#include <random>

namespace KeloAPIKit {
namespace {

TEST(Base64URLTest, StandardVectorsWithoutPadding) {
    // RFC 4648 section 10, with the padding the URL-safe form leaves out.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(Base64URL::encode(bytes), text);
        EXPECT_EQ(Base64URL::decode(text), bytes);
    }
    // The bits 11111011 11111111 split into 62, 63 and 60, so this short input reaches both
    // characters in which the two alphabets differ: 62 is '-' and 63 is '_', followed by '8'.
    EXPECT_EQ(Base64URL::encode("\xFB\xFF"), "-_8");
    EXPECT_EQ(Base64URL::encode("A"), "QQ");
}

TEST(Base64URLTest, DecodingAcceptsBothAlphabetsAndPaddingOnly) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"-_8", "\xFB\xFF"}, {"-_8=", "\xFB\xFF"}, {"+/8=", "\xFB\xFF"}, {"+/8", "\xFB\xFF"},
        {"QQ", "A"},         {"QQ=", "A"},         {"QQ==", "A"},        {"", std::string()},
        {"A", std::nullopt}, {"A=", std::nullopt}, {"QQ===", std::nullopt}, {"QQ!", std::nullopt},
        {"Q Q", std::nullopt}, {"QQ\n", std::nullopt}, {"QQ=Q", std::nullopt}, {"====", std::nullopt},
        {"Zm9v\nYmFy", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64URL::decode(text), bytes);
    }
}

TEST(Base64URLTest, AgreesWithBasencOnRandomBytes) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(20240517);
    for (std::size_t length : {1u, 2u, 3u, 31u, 32u, 33u, 257u, 1000u}) {
        SCOPED_TRACE(length);
        std::string bytes(length, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
        const auto peer = KeloAPIKitTest::runCommand("basenc --base64url -w 0", bytes);
        ASSERT_EQ(peer.status, 0);
        std::string padded = peer.output;
        std::string unpadded = padded;
        std::erase(unpadded, '=');
        EXPECT_EQ(Base64URL::encode(bytes), unpadded);
        EXPECT_EQ(Base64URL::decode(unpadded), bytes);
        EXPECT_EQ(Base64URL::decode(padded), bytes);
        // Padding is put back for basenc: 1 byte encodes to 2 characters and gets 2 signs, 3 bytes
        // encode to 4 and get none. The outer % 4 turns that last case from 4 into 0.
        const auto back = KeloAPIKitTest::runCommand("basenc --base64url -d", Base64URL::encode(bytes) + std::string((4 - unpadded.size() % 4) % 4, '='));
        EXPECT_EQ(back.output, bytes);
    }
}

} // namespace
} // namespace KeloAPIKit
