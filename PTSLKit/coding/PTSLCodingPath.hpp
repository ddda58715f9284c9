#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace PTSLKit {

/// Where a value sits inside a body while it is read: a chain of steps on the caller's stack,
/// so the text is only built when reading fails. Keys are field names; the text shows them as
/// wire keys ("track_list[0].name"). A path never outlives its parent, hence no copies.
class PTSLCodingPath {
public:
    /// The whole body.
    PTSLCodingPath() = default;
    /// The member `fieldName` (camelCase, as in the record) of the value at `parent`.
    PTSLCodingPath(const PTSLCodingPath& parent, std::string_view fieldName);
    /// The element `index` of the list at `parent`.
    PTSLCodingPath(const PTSLCodingPath& parent, std::size_t index);
    PTSLCodingPath(const PTSLCodingPath&) = delete;
    PTSLCodingPath& operator=(const PTSLCodingPath&) = delete;

    /// "track_list[0].name"; empty for the whole body.
    std::string text() const;
    /// The path for a message: "'track_list[0].name'", or "the body" for the whole body.
    std::string quoted() const;

private:
    enum class Step { root, key, index };
    const PTSLCodingPath* parent_ = nullptr;
    Step step_ = Step::root;
    std::string_view key_;
    std::size_t index_ = 0;
};

} // namespace PTSLKit
