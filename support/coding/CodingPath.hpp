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

    // Each step is built in place: g++ 12 at -O3 misreads a step moved in from a temporary
    // variant as maybe uninitialized.
    void push(std::string key) { steps_.emplace_back(std::in_place_index<0>, std::move(key)); }
    void push(std::size_t index) { steps_.emplace_back(std::in_place_index<1>, index); }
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
