/*
 * Builds file names and relative folder paths by putting project values into patterns. name()
 * fills in raw values and cleans the finished text once, while folder() cleans each value first,
 * so that only slashes of the pattern itself make folder levels. Both end in the same byte cut,
 * and no state is kept between calls.
 */
#include "core/sheet/Naming.hpp"

#include "core/documents/KeloDocText.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <utility>
#include <vector>

namespace TessalyCore {
namespace {

// Whole kilohertz print without a decimal; others round to one, so 88200 gives "88.2" and 11025
// gives "11.0".
std::string rateText(std::int64_t sampleRate) {
    if (sampleRate % 1000 == 0) return fmt::format("{}", sampleRate / 1000);
    return fmt::format("{:.1f}", static_cast<double>(sampleRate) / 1000.0);
}

bool isDotComponent(std::string_view text) {
    return text == "." || text == "..";
}

} // namespace

std::string Naming::cutToBytes(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    // text[cut] is the first byte dropped; while it is a UTF-8 continuation byte the cut would
    // split a character, so it moves back. "aé" (3 bytes) with limit 2 becomes "a".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

std::string Naming::sanitize(std::string_view text, std::size_t reservedBytes) {
    std::string out(KeloDocText::trimmed(text));
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    }
    // Tested before the leading dot is replaced, which would otherwise turn ".." into "_.".
    if (isDotComponent(out)) return "_";
    if (out.starts_with('.')) out.front() = '_';
    // The min keeps the unsigned subtraction from wrapping: a reserve of 255 or more leaves a
    // limit of 0 and an empty name.
    out = cutToBytes(std::move(out), maxNameBytes - std::min(reservedBytes, maxNameBytes));
    // The cut can leave a blank at the end, hence the second trim.
    return std::string(KeloDocText::trimmed(out));
}

std::string Naming::name(std::string_view pattern, std::string_view version, std::int64_t sampleRate,
                         std::int64_t bitDepth, const NamingContext& context) {
    std::string text(pattern);
    const std::pair<std::string_view, std::string> steps[] = {
        {"{artist}", context.artist},
        {"{title}", context.title},
        {"{version}", std::string(version)},
        {"{rate}", rateText(sampleRate)},
        {"{bits}", fmt::format("{}", bitDepth)},
        {"{client}", context.client},
        {"{session}", context.session},
        {"{date}", context.date},
    };
    for (const auto& [placeholder, value] : steps)
        text = Support::Text::replacedAll(std::move(text), placeholder, value);
    // An empty value leaves two separators side by side: "A -  - 48" becomes "A - 48".
    // Neighbouring empty values need another pass, and each replacement shortens the text, so the
    // loop ends.
    while (text.find(" -  - ") != std::string::npos)
        text = Support::Text::replacedAll(std::move(text), " -  - ", " - ");
    const auto first = text.find_first_not_of(" -");
    if (first == std::string::npos) return sanitize("");
    text = text.substr(first, text.find_last_not_of(" -") - first + 1);
    std::string name = sanitize(text, printSuffixBytes);
    // A cut can end the name on a separator.
    name.resize(name.find_last_not_of(" -") + 1);
    return name;
}

std::string Naming::folder(std::string_view pattern, const NamingContext& context) {
    std::string text(pattern);
    const std::pair<std::string_view, const std::string*> steps[] = {
        {"{artist}", &context.artist},   {"{title}", &context.title}, {"{client}", &context.client},
        {"{session}", &context.session}, {"{date}", &context.date},
    };
    // A slash inside a value becomes "_" here, before the split below: "AC/DC" stays one folder,
    // "AC_DC".
    for (const auto& [placeholder, value] : steps)
        text = Support::Text::replacedAll(std::move(text), placeholder,
                                          value->empty() ? std::string("-") : sanitize(*value));
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view component = std::string_view(text).substr(start, end - start);
        if (!component.empty()) {
            if (!out.empty()) out += '/';
            std::string piece(isDotComponent(component) ? std::string_view("_") : component);
            // One component can join several values, each up to 255 bytes by itself, so the whole
            // is cut again.
            piece = cutToBytes(std::move(piece), maxNameBytes);
            out += piece;
        }
        start = end + 1;
    }
    return out;
}

} // namespace TessalyCore
