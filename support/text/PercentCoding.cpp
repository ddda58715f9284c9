/*
 * Encodes and decodes byte by byte, knowing nothing of a URL's parts, so callers pass one piece at
 * a time and name any separators to keep.
 */
#include "support/text/PercentCoding.hpp"

#include "support/text/Text.hpp"

namespace Support {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::string PercentCoding::encode(std::string_view bytes, std::string_view alsoAllowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // A '%' in alsoAllowed would pass through unescaped, and decode would then read it as the
        // start of an escape.
        if (unreserved(c) || alsoAllowed.find(c) != std::string_view::npos) {
            out += c;
        } else {
            // A negative char would give a negative index into the digits.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

std::optional<std::string> PercentCoding::decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the %: "%4" is refused, "%41" gives "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked only at the end, since one character may span several escapes, as in %C3%A9.
    if (!Text::isValidUTF8(out)) return std::nullopt;
    return out;
}

} // namespace Support
