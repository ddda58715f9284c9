#include "platform/publishing/KeloDomain.hpp"

#include "support/coding/RecordCoder.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

namespace KeloAPIKit {
namespace {

bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isValidLabel(std::string_view label) {
    if (label.empty() || label.size() > KeloDomain::maxLabelOctets) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (const char c : label)
        if (!isLabelCharacter(c)) return false;
    return true;
}

} // namespace

std::string KeloDomain::normalizedName(std::string_view typed) {
    std::string name = Support::Text::lowercased(Support::UnicodeSpace::trimmed(typed));
    if (name.starts_with("https://")) name.erase(0, 8);
    else if (name.starts_with("http://")) name.erase(0, 7);
    if (const auto slash = name.find('/'); slash != std::string::npos) name.resize(slash);
    while (name.ends_with('.'))
        name.pop_back();
    if (name.starts_with("www.")) name.erase(0, 4);
    return name;
}

bool KeloDomain::isValidName(std::string_view name) {
    // Every octet that may pass is ASCII, so counting octets counts the characters of any name
    // that could be valid; a longer non-ASCII name fails here instead of at its labels.
    if (name.empty() || name.size() > maxNameOctets) return false;
    if (name.find('.') == std::string_view::npos) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        if (!isValidLabel(name.substr(start, dot == std::string_view::npos ? dot : dot - start))) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::KeloDomain>;
