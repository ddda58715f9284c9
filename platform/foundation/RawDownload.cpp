/*
 * Picks a download's name out of a header value by walking its ';'-separated pieces, then strips
 * quotes and folders before checking what is left.
 */
#include "platform/foundation/RawDownload.hpp"

#include <algorithm>
#include <cctype>

namespace KeloAPIKit {
namespace {

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The key is lower case, so only the input is folded; "filename*=" fails at the '*'.
bool startsWithFilename(std::string_view piece) {
    constexpr std::string_view key = "filename=";
    return piece.size() >= key.size() &&
           std::equal(key.begin(), key.end(), piece.begin(),
                      [](char k, char c) { return k == std::tolower(static_cast<unsigned char>(c)); });
}

bool safeName(std::string_view name) {
    if (name == "." || name == "..") return false;
    return std::ranges::none_of(name, [](char c) {
        // Unsigned, since a negative char from UTF-8 text would count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

} // namespace

std::optional<std::string> contentDispositionFilename(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view rest = *value;
    for (;;) {
        const auto semicolon = rest.find(';');
        // Without a ';' the count is npos, which takes the whole rest.
        const std::string_view piece = trimBlanks(rest.substr(0, semicolon));
        if (startsWithFilename(piece)) {
            std::string_view name = trimBlanks(piece.substr(9));
            if (name.size() > 1 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            // Folders go before the check, so "a/.." is judged as ".." and refused, while
            // "a/b\c.stl" becomes "c.stl".
            if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
            if (const auto backslash = name.rfind('\\'); backslash != std::string_view::npos)
                name.remove_prefix(backslash + 1);
            name = trimBlanks(name);
            // An unusable name ends the search; later parameters are not tried.
            if (name.empty() || !safeName(name)) return std::nullopt;
            return std::string(name);
        }
        if (semicolon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(semicolon + 1);
    }
}

} // namespace KeloAPIKit
