/*
 * Compares texts and file trees line by line and cuts the result into hunks. A file's content is
 * split into lines, the lines become numbers shared by both versions, the equal ends are trimmed,
 * and the middle is aligned into keep, add and del operations. Windows around the changes then
 * become hunks with computed headers. Comparison uses normalised copies, while the output carries
 * the given bytes. State lasts for a single call.
 */
#include "platform/code/CodeDiffer.hpp"

#include "support/text/Text.hpp"

#include <algorithm>
#include <climits>
#include <deque>
#include <fmt/core.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unordered_map>

namespace KeloAPIKit {
namespace {

using Kind = CodeDiffer::Op::Kind;

// The NFC form of `text` when it differs from `text`; nullopt when `text` already is its own
// canonical form or is not UTF-8 (then its bytes are what compares).
std::optional<std::string> normalizedIfChanged(std::string_view text) {
    // ASCII text is already in NFC, so the common case skips ICU.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::nullopt;
    // ICU takes 32-bit lengths, so longer text is compared by its bytes as well.
    if (text.size() > static_cast<std::size_t>(INT32_MAX) || !Support::Text::isValidUTF8(text)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::nullopt;
    // ICU calls do nothing when handed a failed status, so an error from the quick check is
    // cleared before normalising is tried.
    status = U_ZERO_ERROR;
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized);
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::nullopt;
    return normalized;
}

std::string canonicalText(std::string_view text) {
    auto normalized = normalizedIfChanged(text);
    return normalized ? std::move(*normalized) : std::string(text);
}

// The byte comparison comes first, so identical texts cost no normalising.
bool canonicallyEqual(std::string_view a, std::string_view b) {
    return a == b || canonicalText(a) == canonicalText(b);
}

// Gives every line a number, equal numbers for canonically equivalent lines, so the quadratic
// part of the differ compares integers.
class LineNumbering {
public:
    // Numbers follow first appearance: "a", "b", "a" give 0, 1, 0. Both versions must go through
    // the same instance, or their numbers cannot be compared. Keys of unchanged lines are views
    // into `lines`, so those vectors must outlive the numbering and stay unmodified.
    std::vector<std::int32_t> number(const std::vector<std::string>& lines) {
        std::vector<std::int32_t> numbers;
        numbers.reserve(lines.size());
        for (const std::string& line : lines) {
            std::string_view key = line;
            if (auto normalized = normalizedIfChanged(line)) key = owned_.emplace_back(std::move(*normalized));
            numbers.push_back(numbers_.try_emplace(key, static_cast<std::int32_t>(numbers_.size())).first->second);
        }
        return numbers;
    }

private:
    std::unordered_map<std::string_view, std::int32_t> numbers_;
    // A vector would move its strings when growing, and views of short strings stored inline would
    // dangle.
    std::deque<std::string> owned_; // stable addresses for the normalised keys
};

// Appends the operations of the changed middles a and b (numbers; texts at oldAt/newAt).
void alignMiddles(const std::int32_t* a, std::size_t m, const std::int32_t* b, std::size_t n,
                  const std::string* oldText, const std::string* newText, std::vector<CodeDiffer::Op>& ops) {
    // 64-bit product: a wrapped product would pass the cap and allocate without bound.
    const bool aligned = m > 0 && n > 0 && static_cast<std::uint64_t>(m) * n <= CodeDiffer::tableCellCap;
    std::size_t i = 0, j = 0;
    if (aligned) {
        // The extra row and column stay zero: nothing is common with an empty rest.
        const std::size_t stride = n + 1;
        std::vector<std::int32_t> table((m + 1) * stride, 0);
        auto cell = [&](std::size_t row, std::size_t column) -> std::int32_t& { return table[row * stride + column]; };
        // A cell holds the length of the longest common subsequence of a from `row` and b from
        // `column`. It reads the cells below and to the right, so filling runs from the last
        // corner backwards.
        for (std::size_t row = m; row-- > 0;) {
            std::int32_t* here = &cell(row, 0);
            const std::int32_t* below = here + stride;
            const std::int32_t line = a[row];
            for (std::size_t column = n; column-- > 0;)
                here[column] = line == b[column] ? below[column + 1] + 1 : std::max(below[column], here[column + 1]);
        }
        // Walks forward along a longest path. The strict comparison sends ties to deletion: for a
        // = 0, 1 and b = 1, 0, cell(1, 0) and cell(0, 1) are both 1, so the result is del 0, keep
        // 1, add 0.
        while (i < m && j < n) {
            if (a[i] == b[j]) {
                ops.push_back({Kind::keep, oldText[i]});
                ++i, ++j;
            } else if (cell(i + 1, j) < cell(i, j + 1)) {
                ops.push_back({Kind::add, newText[j++]});
            } else {
                ops.push_back({Kind::del, oldText[i++]});
            }
        }
    }
    // Emits what the walk left over. Without a table i and j are still 0, so these two loops write
    // the whole middles, deletions first.
    for (; i < m; ++i)
        ops.push_back({Kind::del, oldText[i]});
    for (; j < n; ++j)
        ops.push_back({Kind::add, newText[j]});
}

CodeDiffLine::Kind lineKind(Kind kind) {
    switch (kind) {
    case Kind::add: return CodeDiffLine::Kind::add;
    case Kind::del: return CodeDiffLine::Kind::del;
    case Kind::keep: break;
    }
    return CodeDiffLine::Kind::ctx;
}

// A null content means that side does not exist; a path is read just when its content is present,
// so it must then be non-null. An empty content is still a file: adding one gives "added" with no
// hunks.
CodeFileDiff fileDiffOf(const std::string* oldPath, const std::string* oldContent, const std::string* newPath,
                        const std::string* newContent) {
    CodeFileDiff diff;
    if (oldContent) diff.oldPath = *oldPath;
    if (newContent) diff.newPath = *newPath;
    diff.status = !oldContent ? "added" : !newContent ? "deleted" : "modified";
    const auto oldLines = oldContent ? CodeDiffer::splitLines(*oldContent) : std::vector<std::string>{};
    const auto newLines = newContent ? CodeDiffer::splitLines(*newContent) : std::vector<std::string>{};
    diff.hunks = CodeDiffer::hunks(oldLines, newLines);
    return diff;
}

// An absent file differs from an empty one, so a single missing side counts as a change.
bool unchanged(const std::string* oldContent, const std::string* newContent) {
    if (!oldContent || !newContent) return !oldContent && !newContent;
    return canonicallyEqual(*oldContent, *newContent);
}

} // namespace

// "a\n\nb" gives "a", "", "b", and "\n" gives one empty line. After a final line feed `start`
// equals the size, so no further piece is added.
std::vector<std::string> CodeDiffer::splitLines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
        lines.emplace_back(text.substr(start, end - start));
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<CodeDiffer::Op> CodeDiffer::lineOps(const std::vector<std::string>& oldLines,
                                                const std::vector<std::string>& newLines) {
    LineNumbering numbering;
    const std::vector<std::int32_t> a = numbering.number(oldLines);
    const std::vector<std::int32_t> b = numbering.number(newLines);

    // Trimming equal ends keeps the alignment table small and does not shorten the common
    // subsequence.
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // The bounds leave out the prefix, so no line is matched twice. For old "x" and new "x", "x"
    // the prefix is 1, the suffix stays 0, and the second "x" is an addition.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;

    std::vector<Op> ops;
    // An upper bound, reached when the middles share no line.
    ops.reserve(a.size() + b.size() - prefix - suffix);
    for (std::size_t i = 0; i < prefix; ++i)
        ops.push_back({Kind::keep, oldLines[i]});
    alignMiddles(a.data() + prefix, a.size() - prefix - suffix, b.data() + prefix, b.size() - prefix - suffix,
                 oldLines.data() + prefix, newLines.data() + prefix, ops);
    for (std::size_t i = a.size() - suffix; i < a.size(); ++i)
        ops.push_back({Kind::keep, oldLines[i]});
    return ops;
}

std::vector<CodeDiffHunk> CodeDiffer::hunks(const std::vector<std::string>& oldLines,
                                            const std::vector<std::string>& newLines) {
    std::vector<Op> ops = lineOps(oldLines, newLines);
    const std::size_t count = ops.size();

    struct Window {
        std::size_t lo, hi;
    };
    std::vector<Window> windows;
    for (std::size_t c = 0; c < count; ++c) {
        if (ops[c].kind == Kind::keep) continue;
        // The window [lo, hi) is the change with three operations either side. A change at 5 gives
        // [2, 9); one at 12 starts at 9 and extends it, while one at 13 starts at 10 and opens a
        // new window.
        const std::size_t lo = c >= 3 ? c - 3 : 0, hi = std::min(c + 4, count);
        if (!windows.empty() && windows.back().hi >= lo) windows.back().hi = std::max(windows.back().hi, hi);
        else windows.push_back({lo, hi});
    }

    // oldAt[i], newAt[i]: 1-based numbers of the next old and new line when operation i is reached.
    std::vector<std::int64_t> oldAt(count + 1), newAt(count + 1);
    oldAt[0] = newAt[0] = 1;
    for (std::size_t i = 0; i < count; ++i) {
        // An add uses no old line and a del no new line; a keep advances both counters.
        oldAt[i + 1] = oldAt[i] + (ops[i].kind != Kind::add);
        newAt[i + 1] = newAt[i] + (ops[i].kind != Kind::del);
    }

    std::vector<CodeDiffHunk> result;
    result.reserve(windows.size());
    for (const Window& window : windows) {
        CodeDiffHunk hunk;
        hunk.lines.reserve(window.hi - window.lo);
        // Windows do not overlap, so each operation's text is moved out at most once. The line
        // counters depend on the kinds alone.
        for (std::size_t i = window.lo; i < window.hi; ++i)
            hunk.lines.push_back({lineKind(ops[i].kind), std::move(ops[i].text)});
        const std::int64_t oldCount = oldAt[window.hi] - oldAt[window.lo];
        const std::int64_t newCount = newAt[window.hi] - newAt[window.lo];
        // With a count of zero the start names the line before the hunk. A new file of two lines
        // gives "@@ -0,0 +1,2 @@".
        const std::int64_t oldStart = oldCount > 0 ? oldAt[window.lo] : oldAt[window.lo] - 1;
        const std::int64_t newStart = newCount > 0 ? newAt[window.lo] : newAt[window.lo] - 1;
        hunk.header = fmt::format("@@ -{},{} +{},{} @@", oldStart, oldCount, newStart, newCount);
        result.push_back(std::move(hunk));
    }
    return result;
}

std::optional<CodeFileDiff> CodeDiffer::fileDiff(std::string_view path, const std::optional<std::string>& oldContent,
                                                 const std::optional<std::string>& newContent) {
    const std::string* oldText = oldContent ? &*oldContent : nullptr;
    const std::string* newText = newContent ? &*newContent : nullptr;
    if (unchanged(oldText, newText)) return std::nullopt;
    const std::string pathText(path);
    return fileDiffOf(&pathText, oldText, &pathText, newText);
}

// Entries are paired by path alone, so a moved file appears as one deleted and one added diff. The
// pointers refer into the two trees, which outlive the call, and keep each side's path as it was
// spelled there.
std::vector<CodeFileDiff> CodeDiffer::treeDiff(const std::map<std::string, std::string>& oldTree,
                                               const std::map<std::string, std::string>& newTree) {
    struct Sides {
        const std::string *oldPath = nullptr, *oldContent = nullptr;
        const std::string *newPath = nullptr, *newContent = nullptr;
    };
    // Keyed by the canonical path: its byte order is Unicode scalar order.
    std::map<std::string, Sides> paths;
    for (const auto& [path, content] : oldTree) {
        Sides& sides = paths[canonicalText(path)];
        // Path and content are set together, so an equivalent later path cannot mix its content
        // with the first one's path.
        if (!sides.oldPath) sides.oldPath = &path, sides.oldContent = &content;
    }
    for (const auto& [path, content] : newTree) {
        Sides& sides = paths[canonicalText(path)];
        if (!sides.newPath) sides.newPath = &path, sides.newContent = &content;
    }
    std::vector<CodeFileDiff> diffs;
    for (const auto& [key, sides] : paths)
        if (!unchanged(sides.oldContent, sides.newContent))
            diffs.push_back(fileDiffOf(sides.oldPath, sides.oldContent, sides.newPath, sides.newContent));
    return diffs;
}

} // namespace KeloAPIKit
