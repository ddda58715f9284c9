#pragma once

#include "platform/code/CodeDiffLine.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <string>
#include <vector>

namespace KeloAPIKit {

/// One hunk of a file diff: its unified-diff range line ("@@ -2,7 +2,7 @@", never parsed
/// here) and its lines in order. A plain value; any thread.
struct CodeDiffHunk {
    std::string header;
    std::vector<CodeDiffLine> lines;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"header", &CodeDiffHunk::header, byDefault},
                          Support::Field{"lines", &CodeDiffHunk::lines, byDefault}};
    }

    bool operator==(const CodeDiffHunk&) const = default;
    static constexpr bool hashed = true;
};

} // namespace KeloAPIKit

// Coded once, in CodeDiffHunk.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeDiffHunk>;
