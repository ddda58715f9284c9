#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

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

// Coded once, in CodeCommitFile.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeCommitFile>;
