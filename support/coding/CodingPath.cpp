/*
 * Renders a path as text in two forms that share the rendering of a single step and differ in
 * where they put the dots.
 */
#include "support/coding/CodingPath.hpp"

namespace Support {
namespace {

std::string stepText(const CodingStep& step) {
    if (const auto* key = std::get_if<std::string>(&step)) return *key;
    return '[' + std::to_string(std::get<std::size_t>(step)) + ']';
}

} // namespace

std::string CodingPath::text() const {
    std::string result;
    for (const CodingStep& step : steps_) {
        // An index attaches directly to what precedes it, so the steps "a", 0, "b" give a[0].b.
        if (!result.empty() && std::holds_alternative<std::string>(step)) result += '.';
        result += stepText(step);
    }
    return result;
}

std::string CodingPath::dottedText() const {
    std::string result;
    for (const CodingStep& step : steps_) {
        if (!result.empty()) result += '.';
        result += stepText(step);
    }
    return result;
}

} // namespace Support
