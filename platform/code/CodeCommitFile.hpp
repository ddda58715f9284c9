#pragma once

#include "platform/foundation/KeloWire.hpp"

#include <string>

namespace KeloAPIKit {

/// One file of a commit: its path and its whole new text, both required.
struct CodeCommitFile {
    std::string path;
    std::string content;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"path", &CodeCommitFile::path},
                          Support::Field{"content", &CodeCommitFile::content}};
    }

    bool operator==(const CodeCommitFile&) const = default;
};

} // namespace KeloAPIKit
