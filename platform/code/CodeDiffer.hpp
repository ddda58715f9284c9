#pragma once

#include "platform/code/CodeDiffHunk.hpp"
#include "platform/code/CodeFileDiff.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// Line diffs of texts and of file trees, cut into unified-diff hunks with three lines of
/// context. Lines, contents and paths compare by canonical equivalence (NFC; no trimming, no
/// case folding) and are emitted as the bytes they were given; text that is not UTF-8 compares
/// byte for byte. Pure functions: any thread, no failure.
struct CodeDiffer {
    struct Op {
        enum class Kind { keep, add, del };
        Kind kind;
        std::string text; ///< the line without its line feed; for keep, the old version's line
        bool operator==(const Op&) const = default;
    };

    /// Largest product of the two changed middles' lengths that is aligned through the LCS
    /// table (4 bytes a cell, about 16 MB); larger middles become one block deletion followed
    /// by one block insertion.
    static constexpr std::uint64_t tableCellCap = 4'000'000;

    /// `text` cut at every line feed; one empty last piece (the final line feed) is dropped.
    /// A carriage return stays part of its line. Empty text gives no lines.
    static std::vector<std::string> splitLines(std::string_view text);

    /// The operations that turn `oldLines` into `newLines`, over a longest common subsequence.
    /// Within a changed stretch deletions come before additions where both keep it longest.
    static std::vector<Op> lineOps(const std::vector<std::string>& oldLines,
                                   const std::vector<std::string>& newLines);

    /// The hunks of `lineOps`: changes at most six unchanged lines apart share a hunk; headers
    /// read "@@ -start,count +start,count @@" with the count always written.
    static std::vector<CodeDiffHunk> hunks(const std::vector<std::string>& oldLines,
                                           const std::vector<std::string>& newLines);

    /// The diff of one file; nullopt when both contents are absent or equal. Status "added",
    /// "deleted" or "modified"; a change of only the final line feed is modified with no hunks.
    static std::optional<CodeFileDiff> fileDiff(std::string_view path, const std::optional<std::string>& oldContent,
                                                const std::optional<std::string>& newContent);

    /// One diff per changed path of the union of both trees (path to content), in path order
    /// (Unicode scalar order, case-sensitive). Paths that are canonically equivalent are one
    /// path; within one tree the first of them in byte order is the one read.
    static std::vector<CodeFileDiff> treeDiff(const std::map<std::string, std::string>& oldTree,
                                              const std::map<std::string, std::string>& newTree);
};

} // namespace KeloAPIKit
