/*
 * Derives a file diff's identifier, display path and line counts from its stored fields. The
 * counts walk the hunks on each call, so they follow changes to them.
 */
#include "platform/code/CodeFileDiff.hpp"

#include "support/coding/RecordCoder.hpp"

#include <algorithm>

namespace KeloAPIKit {
namespace {

std::int64_t countLines(const std::vector<CodeDiffHunk>& hunks, CodeDiffLine::Kind kind) {
    std::int64_t count = 0;
    for (const CodeDiffHunk& hunk : hunks)
        count += std::ranges::count(hunk.lines, kind, &CodeDiffLine::kind);
    return count;
}

} // namespace

// A file added as "a.txt" reads "→a.txt" and one modified in place "a.txt→a.txt"; status and hunks
// play no part.
std::string CodeFileDiff::id() const {
    return oldPath.value_or("") + "\u2192" + newPath.value_or("");
}

std::string CodeFileDiff::displayPath() const {
    if (newPath) return *newPath;
    return oldPath.value_or("");
}

std::int64_t CodeFileDiff::additions() const { return countLines(hunks, CodeDiffLine::Kind::add); }

std::int64_t CodeFileDiff::deletions() const { return countLines(hunks, CodeDiffLine::Kind::del); }

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::CodeFileDiff>;
