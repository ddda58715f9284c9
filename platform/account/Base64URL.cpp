#include "platform/account/Base64URL.hpp"

#include <array>
#include <cstdint>

namespace KeloAPIKit {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> decodingTable() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    // The standard alphabet reads the same, so padded standard text decodes as well.
    table['+'] = 62;
    table['/'] = 63;
    return table;
}

constexpr auto sextets = decodingTable();

} // namespace

std::string Base64URL::encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::uint32_t group = 0;
    int bits = 0;
    for (const char byte : bytes) {
        group = (group << 8) | static_cast<unsigned char>(byte);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            text += alphabet[(group >> bits) & 0x3F];
        }
    }
    if (bits > 0) text += alphabet[(group << (6 - bits)) & 0x3F];
    return text;
}

std::optional<std::string> Base64URL::decode(std::string_view text) {
    // As if the text were padded to whole groups of four: a group may end in at most two "=",
    // so one character alone in its group never makes a byte.
    std::size_t length = text.size();
    while (length > 0 && text[length - 1] == '=') --length;
    const std::size_t paddedLength = (text.size() + 3) / 4 * 4;
    if (paddedLength - length > 2) return std::nullopt;
    std::string bytes;
    bytes.reserve(length / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::int8_t value = sextets[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

} // namespace KeloAPIKit
