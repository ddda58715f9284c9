/*
 * Makes names for temporaries and recognises them again by shape alone, without looking at the
 * disk. Recognition works from both ends: the marker is matched at the front, the UUID has a fixed
 * length at the back, and what lies between must be the kind. isExport() builds on this, taking a
 * known name and checking what was added after it.
 */
#include "support/files/TemporaryName.hpp"

#include "support/ids/UUID.hpp"

#include <cctype>

namespace Support {
namespace {

constexpr std::string_view marker = ".tessaly-";

// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": hex digits in groups of 8, 4, 4, 4 and 12.
bool isUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == '-')) return false;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Refusing dashes keeps the kind apart from the UUID that follows it.
bool isKind(std::string_view kind) {
    if (kind.empty()) return false;
    for (const char c : kind)
        if (c < 'a' || c > 'z') return false;
    return true;
}

} // namespace

std::string TemporaryName::make(std::string_view kind) {
    return std::string(marker) + std::string(kind) + "-" + newUUID();
}

bool TemporaryName::isOurs(std::string_view name) {
    // 38 is the least that can follow the marker: one letter of kind, a dash and 36 characters of
    // UUID.
    if (!name.starts_with(marker) || name.size() < marker.size() + 38) return false;
    const std::string_view kind = name.substr(marker.size(), name.size() - marker.size() - 37);
    return name[name.size() - 37] == '-' && isKind(kind) && isUUID(name.substr(name.size() - 36));
}

bool TemporaryName::isOurs(std::string_view name, std::string_view kind) {
    return isOurs(name) && name.substr(marker.size(), kind.size() + 1) == std::string(kind) + "-" &&
           name.size() == marker.size() + kind.size() + 37;
}

bool TemporaryName::isExport(std::string_view name, std::string_view made) {
    if (!isOurs(made, "export") || name.size() <= made.size() || !name.starts_with(made)) return false;
    std::string_view rest = name.substr(made.size());
    // The last dot, so " (Bus 1.2).wav" splits into " (Bus 1.2)" and "wav".
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string suffix(rest.substr(dot + 1));
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (suffix != "wav" && suffix != "aif" && suffix != "aiff" && suffix != "mp3") return false;
    // More than 3 characters means that " ()", with no source named, is refused.
    rest = rest.substr(0, dot);
    // The source a DAW names when it writes one file per source: " (Print Bus)".
    return rest.empty() || (rest.size() > 3 && rest.starts_with(" (") && rest.ends_with(")"));
}

} // namespace Support
