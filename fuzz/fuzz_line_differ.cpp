// fuzz: KeloAPIKit
// Two hostile texts, the old one before the first NUL byte and the new one after it: the line
// differ's operations rebuild both texts' lines, its hunks count what their headers say, and the
// file and tree diffs name only paths they were given. None of it may crash or throw.

#include "platform/code/CodeDiffer.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace KeloAPIKit;

namespace {

using Lines = std::vector<std::string>;
using Kind = CodeDiffer::Op::Kind;

// Aborting makes a broken promise a crash the fuzzer reports, and unlike assert it still works
// when NDEBUG is defined.
void check(bool promise) {
    if (!promise) std::abort();
}

// Walks the operations with one cursor per text: a deletion moves the old cursor, an addition the
// new one, a context line both. Old a, b and new a, c give context a, deletion b, addition c,
// leaving both cursors at 2.
void checkOps(const Lines& oldLines, const Lines& newLines) {
    std::size_t oldAt = 0, newAt = 0;
    for (const CodeDiffer::Op& op : CodeDiffer::lineOps(oldLines, newLines)) {
        if (op.kind != Kind::add) check(oldAt < oldLines.size() && op.text == oldLines[oldAt++]);
        if (op.kind == Kind::add) check(newAt < newLines.size() && op.text == newLines[newAt]);
        if (op.kind != Kind::del) ++newAt;
    }
    // Catches operations that stop early and leave lines of either text unaccounted for.
    check(oldAt == oldLines.size() && newAt == newLines.size());
}

void checkHunks(const Lines& oldLines, const Lines& newLines) {
    // Zero-based old line just past the previous hunk, so hunks may touch but not overlap or run
    // backwards.
    long previousEnd = 0;
    for (const CodeDiffHunk& hunk : CodeDiffer::hunks(oldLines, newLines)) {
        long oldStart = 0, oldCount = 0, newStart = 0, newCount = 0;
        // All four numbers must be written out, even a count of 1, or sscanf converts fewer than
        // 4.
        check(std::sscanf(hunk.header.c_str(), "@@ -%ld,%ld +%ld,%ld @@", &oldStart, &oldCount, &newStart,
                          &newCount) == 4);
        long olds = 0, news = 0;
        bool changed = false;
        for (const CodeDiffLine& line : hunk.lines) {
            olds += line.kind != CodeDiffLine::Kind::add;
            news += line.kind != CodeDiffLine::Kind::del;
            changed = changed || line.kind != CodeDiffLine::Kind::ctx;
        }
        // A hunk of context lines alone is refused.
        check(changed && olds == oldCount && news == newCount);
        // The old lines a hunk shows are the old text's, in order, after the hunk before it.
        const long first = oldCount == 0 ? oldStart : oldStart - 1;
        // A header start is one-based unless the old count is 0, when it names the line before the
        // insertion. So "-3,2" covers indexes 2 and 3, while "-3,0" sits at index 3 and covers
        // none.
        check(first >= previousEnd && first + oldCount <= static_cast<long>(oldLines.size()));
        long at = first;
        // Indexing stays in bounds because the counts and the range were checked above.
        for (const CodeDiffLine& line : hunk.lines)
            if (line.kind != CodeDiffLine::Kind::add) check(line.content == oldLines[static_cast<std::size_t>(at++)]);
        previousEnd = first + oldCount;
    }
}

void checkFile(const std::string& oldText, const std::string& newText) {
    if (CodeDiffer::fileDiff("f", oldText, newText)) {
        check(oldText != newText);
    } else {
        // Differing texts may give no diff only if they split into equally many lines.
        check(oldText == newText || CodeDiffer::splitLines(oldText).size() == CodeDiffer::splitLines(newText).size());
    }
    // An absent side is nullopt, not an empty string, so even an empty file must yield a diff
    // here.
    const std::optional<CodeFileDiff> added = CodeDiffer::fileDiff("f", std::nullopt, newText);
    check(added && added->status == "added" && added->deletions() == 0);
    const std::optional<CodeFileDiff> deleted = CodeDiffer::fileDiff("f", oldText, std::nullopt);
    check(deleted && deleted->status == "deleted" && deleted->additions() == 0);
}

// Each line "path=content" is one file of a tree.
std::map<std::string, std::string> treeOf(const Lines& lines) {
    std::map<std::string, std::string> tree;
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        // Without "=" the whole line is the path and the content is empty. Only the first "="
        // splits, and emplace keeps the first of duplicate paths.
        tree.emplace(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
    }
    return tree;
}

void checkTrees(const Lines& oldLines, const Lines& newLines) {
    const auto oldTree = treeOf(oldLines);
    const auto newTree = treeOf(newLines);
    std::set<std::string> seen;
    for (const CodeFileDiff& diff : CodeDiffer::treeDiff(oldTree, newTree)) {
        check(diff.oldPath || diff.newPath);
        if (diff.oldPath) check(oldTree.contains(*diff.oldPath));
        if (diff.newPath) check(newTree.contains(*diff.newPath));
        // Each diff needs its own id; a repeated one makes insert return false.
        check(seen.insert(diff.id()).second);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string oldText(input.substr(0, nul));
    // Without a NUL the whole input is the old text and the new one is empty. The npos test
    // matters, since npos + 1 wraps to 0 and would copy the whole input.
    const std::string newText(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));
    const Lines oldLines = CodeDiffer::splitLines(oldText);
    const Lines newLines = CodeDiffer::splitLines(newText);
    checkOps(oldLines, newLines);
    checkHunks(oldLines, newLines);
    checkFile(oldText, newText);
    checkTrees(oldLines, newLines);
    return 0;
}
