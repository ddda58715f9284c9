#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace Support {

/// One step into a JSON value: the key of an object's member or the index of a list's element.
using CodingStep = std::variant<std::string, std::size_t>;

/// Where a value sits inside the JSON being read, from the outermost value in. Keys are the
/// keys as found in the JSON. A plain value: compares by value, any thread.
class CodingPath {
public:
    /// The outermost value.
    CodingPath() = default;
    explicit CodingPath(std::vector<CodingStep> steps) : steps_(std::move(steps)) {}

    const std::vector<CodingStep>& steps() const noexcept { return steps_; }
    bool isRoot() const noexcept { return steps_.empty(); }

    void push(CodingStep step) { steps_.push_back(std::move(step)); }
    void pop() { steps_.pop_back(); }

    /// "track_list[0].name"; empty for the outermost value.
    std::string text() const;
    /// "items.[2].id": every step joined by "." (the platform's decoding texts).
    std::string dottedText() const;

    bool operator==(const CodingPath&) const = default;

private:
    std::vector<CodingStep> steps_;
};

} // namespace Support
