#include "core/sheet/Naming.hpp"

#include "core/documents/KeloDocText.hpp"

#include <fmt/core.h>
#include <utility>
#include <vector>

namespace TessalyCore {
namespace {

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    std::size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        at += value.size();
    }
}

std::string rateText(std::int64_t sampleRate) {
    if (sampleRate % 1000 == 0) return fmt::format("{}", sampleRate / 1000);
    return fmt::format("{:.1f}", static_cast<double>(sampleRate) / 1000.0);
}

bool isDotComponent(std::string_view text) {
    return text == "." || text == "..";
}

} // namespace

std::string Naming::sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case '\0':
            out += '_';
            break;
        default:
            out += c;
        }
    }
    std::string result(KeloDocText::trimmed(out));
    if (isDotComponent(result)) return "_";
    return result;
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
        replaceAll(text, placeholder, value);
    while (text.find(" -  - ") != std::string::npos)
        replaceAll(text, " -  - ", " - ");
    const auto first = text.find_first_not_of(" -");
    if (first == std::string::npos) return sanitize("");
    text = text.substr(first, text.find_last_not_of(" -") - first + 1);
    return sanitize(text);
}

std::string Naming::folder(std::string_view pattern, const NamingContext& context) {
    std::string text(pattern);
    const std::pair<std::string_view, const std::string*> steps[] = {
        {"{artist}", &context.artist},   {"{title}", &context.title}, {"{client}", &context.client},
        {"{session}", &context.session}, {"{date}", &context.date},
    };
    for (const auto& [placeholder, value] : steps)
        replaceAll(text, placeholder, value->empty() ? std::string("-") : sanitize(*value));
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view component = std::string_view(text).substr(start, end - start);
        if (!component.empty()) {
            if (!out.empty()) out += '/';
            out += isDotComponent(component) ? std::string_view("_") : component;
        }
        start = end + 1;
    }
    return out;
}

} // namespace TessalyCore
