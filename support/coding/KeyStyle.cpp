/*
 * Converts names between camelCase and snake_case, going by capitals in one direction and by
 * underscores in the other. styledKey picks the conversion for a style; record writing, record
 * reading and the unknown-key check all call it, so they arrive at the same key for a field.
 * Nothing here keeps state.
 */
#include "support/coding/KeyStyle.hpp"

namespace Support {
namespace {

// The case tests and conversions cover ASCII letters only, whatever the locale; other bytes, such
// as those of multi-byte UTF-8 characters, pass through unchanged.
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
char toLower(char c) {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
char toUpper(char c) {
    return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = toLower(c);
    return result;
}

} // namespace

std::string snakeCase(std::string_view name) {
    // Words start at a capital that follows anything but a capital; a run of capitals is one
    // word, except that its last capital starts the next word when a lower-case letter follows
    // ("pathToAAF" is path_to_aaf, "URLValue" url_value).
    std::string result;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i > 0 && isUpper(c)) {
            const bool afterCapital = isUpper(name[i - 1]);
            // The bound check keeps a capital at the end of the name from looking past it, so
            // gainDB becomes gain_db.
            const bool beforeLower = i + 1 < name.size() && isLower(name[i + 1]);
            if (!afterCapital || beforeLower) result += '_';
        }
        result += toLower(c);
    }
    return result;
}

std::string camelCase(std::string_view key) {
    const std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(key);
    const std::size_t last = key.find_last_not_of('_');
    const std::string_view core = key.substr(first, last - first + 1);
    // Returning early preserves inner capitals: the loop below would lower saveOnClose to
    // saveonclose.
    if (core.find('_') == std::string_view::npos) return std::string(key);
    std::string result(key.substr(0, first));
    bool firstPiece = true;
    std::size_t start = 0;
    while (start <= core.size()) {
        std::size_t end = core.find('_', start);
        if (end == std::string_view::npos) end = core.size();
        const std::string_view piece = core.substr(start, end - start);
        // A doubled underscore yields an empty piece, on which front() would be undefined;
        // skipping it turns _session__id_ into _sessionId_.
        if (!piece.empty()) {
            if (firstPiece) {
                result += lowered(piece);
                firstPiece = false;
            } else {
                result += toUpper(piece.front());
                result += lowered(piece.substr(1));
            }
        }
        start = end + 1;
    }
    result += key.substr(last + 1);
    return result;
}

std::string styledKey(std::string_view name, KeyStyle style) {
    switch (style) {
    case KeyStyle::snakeCase:
        return snakeCase(name);
    case KeyStyle::camelCase:
        return camelCase(name);
    case KeyStyle::asWritten:
        break;
    }
    return std::string(name);
}

} // namespace Support
