/*
 * Tests the differ from its smallest step upwards: splitting text into lines, aligning two line
 * lists into keep, add and delete operations, grouping these into hunks with context, and then
 * whole files and trees. Fixed tables pin the exact output, including tie-breaking and the size
 * limit above which alignment is given up. The fixture at the end writes generated pairs of files
 * to a scratch folder, runs patch, diff and git over them, and compares their results with the
 * hunks.
 */
#include "platform/code/CodeDiffer.hpp"

#include "support/testing/ScratchFolder.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <sstream>

namespace KeloAPIKit {
namespace CodeDifferTests {

using Kind = CodeDiffer::Op::Kind;
using Lines = std::vector<std::string>;
using LineKind = CodeDiffLine::Kind;

// Turns each char into a line of its own, so "abc" stands for a three-line file. It works on
// bytes, so pass ASCII; a multibyte character would be split over several lines.
Lines letters(std::string_view text) {
    Lines lines;
    for (char c : text)
        lines.emplace_back(1, c);
    return lines;
}

// Ops as one text per operation: " a", "+E", "-e".
std::vector<std::string> opTexts(const std::vector<CodeDiffer::Op>& ops) {
    std::vector<std::string> texts;
    for (const auto& op : ops)
        texts.push_back((op.kind == Kind::keep ? " " : op.kind == Kind::add ? "+" : "-") + op.text);
    return texts;
}

std::vector<std::string> headers(const std::vector<CodeDiffHunk>& hunks) {
    std::vector<std::string> texts;
    for (const auto& hunk : hunks)
        texts.push_back(hunk.header);
    return texts;
}

TEST(CodeDifferTest, SplitsAtLineFeedsOnly) {
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    };
    // A line feed ends a line rather than starting another, so "a\nb" and "a\nb\n" give the same
    // two lines, and "a\n\n" gives "a" and one empty line. A carriage return is part of the
    // content, so a change of line endings shows as changed lines.
    const Case cases[] = {
        {"empty", "", {}},
        {"one line feed", "\n", {""}},
        {"no final line feed", "a\nb", {"a", "b"}},
        {"final line feed", "a\nb\n", {"a", "b"}},
        {"two final line feeds", "a\n\n", {"a", ""}},
        {"carriage return stays", "a\r\nb\r", {"a\r", "b\r"}},
        {"inner empty lines", "\n\nx", {"", "", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeDiffer::splitLines(c.text), c.lines);
    }
}

TEST(CodeDifferTest, OperationsFollowTheLongestCommonSubsequence) {
    struct Case {
        const char* name;
        Lines oldLines, newLines;
        std::vector<std::string> ops;
    };
    // Where several alignments keep equally many lines, the expected one deletes first. For "abc"
    // to "acb", the shared "a" leaves "bc" against "cb": keeping "b" or keeping "c" both save one
    // line. Deleting "b" first leads to keeping "c" and then adding "b". "aab" to "aba" follows
    // the same path after its first "a". Changing this choice would still give correct diffs but
    // would break these rows.
    const Case cases[] = {
        {"both empty", {}, {}, {}},
        {"equal", letters("ab"), letters("ab"), {" a", " b"}},
        {"all added", {}, letters("ab"), {"+a", "+b"}},
        {"all deleted", letters("ab"), {}, {"-a", "-b"}},
        {"one line replaced: deletion first", {"x"}, {"y"}, {"-x", "+y"}},
        {"e to E",
         letters("abcdefghij"),
         letters("abcdEfghij"),
         {" a", " b", " c", " d", "-e", "+E", " f", " g", " h", " i", " j"}},
        {"tie inside a middle prefers deletion", letters("abc"), letters("acb"), {" a", "-b", " c", "+b"}},
        {"insertion inside", letters("ac"), letters("abc"), {" a", "+b", " c"}},
        {"repeated lines", letters("aab"), letters("aba"), {" a", "-a", " b", "+a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(opTexts(CodeDiffer::lineOps(c.oldLines, c.newLines)), c.ops);
    }
}

TEST(CodeDifferTest, CanonicallyEquivalentLinesAreKeptWithTheOldBytes) {
    // One word in two byte forms: é as a single code point, and e followed by a combining accent.
    // The strings differ as bytes but are canonically equivalent.
    const std::string composed = "caf\u00e9", decomposed = "cafe\u0301";
    const auto ops = CodeDiffer::lineOps({"x", composed, "y"}, {"x", decomposed, "z"});
    EXPECT_EQ(opTexts(ops), (std::vector<std::string>{" x", " " + composed, "-y", "+z"}));
    // The middle is aligned through the table as well, not only the trimmed ends.
    EXPECT_EQ(opTexts(CodeDiffer::lineOps({"a", decomposed, "b"}, {"c", composed, "d"})),
              (std::vector<std::string>{"-a", "+c", " " + decomposed, "-b", "+d"}));
    // Equivalence also holds for the file as a whole: texts that differ in this way alone give no
    // diff.
    EXPECT_FALSE(CodeDiffer::fileDiff("f", composed + "\n", decomposed + "\n"));
    // Not canonically equivalent: compatibility forms and letter case stay different.
    EXPECT_EQ(opTexts(CodeDiffer::lineOps({"\ufb01"}, {"fi"})), (std::vector<std::string>{"-\ufb01", "+fi"}));
    // Bytes that are not UTF-8 compare as bytes.
    EXPECT_EQ(opTexts(CodeDiffer::lineOps({"\xff"}, {"\xff"})), (std::vector<std::string>{" \xff"}));
}

TEST(CodeDifferTest, HunksCarryThreeLinesOfContextAndUnifiedHeaders) {
    const auto hunks = CodeDiffer::hunks(letters("abcdefghij"), letters("abcdEfghij"));
    ASSERT_EQ(hunks.size(), 1u);
    EXPECT_EQ(hunks[0].header, "@@ -2,7 +2,7 @@");
    const std::vector<CodeDiffLine> lines = {{LineKind::ctx, "b"}, {LineKind::ctx, "c"}, {LineKind::ctx, "d"},
                                             {LineKind::del, "e"}, {LineKind::add, "E"}, {LineKind::ctx, "f"},
                                             {LineKind::ctx, "g"}, {LineKind::ctx, "h"}};
    EXPECT_EQ(hunks[0].lines, lines);

    struct Case {
        const char* name;
        Lines oldLines, newLines;
        std::vector<std::string> headers;
    };
    const Case cases[] = {
        {"identical", letters("abc"), letters("abc"), {}},
        {"both empty", {}, {}, {}},
        {"one line for another", {"x"}, {"y"}, {"@@ -1,1 +1,1 @@"}},
        {"written into an empty file", {}, {"x", "y"}, {"@@ -0,0 +1,2 @@"}},
        {"emptied", {"x"}, {}, {"@@ -1,1 +0,0 @@"}},
        {"first of five replaced", letters("abcde"), letters("Abcde"), {"@@ -1,4 +1,4 @@"}},
        {"insertion only", letters("abcdefgh"), letters("abcdXefgh"), {"@@ -2,6 +2,7 @@"}},
        {"deletion at the end", letters("abcdefgh"), letters("abcdefg"), {"@@ -5,4 +5,3 @@"}},
        {"six unchanged between: one hunk", letters("abcdefghijklmno"), letters("abcDefghijKlmno"),
         {"@@ -1,14 +1,14 @@"}},
        {"seven unchanged between: two hunks", letters("abcdefghijklmnop"), letters("abcDefghijkLmnop"),
         {"@@ -1,7 +1,7 @@", "@@ -9,7 +9,7 @@"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headers(CodeDiffer::hunks(c.oldLines, c.newLines)), c.headers);
    }
}

TEST(CodeDifferTest, MiddlesUpToTheCapAreAlignedAndLargerOnesAreBlockReplaced) {
    Lines shared;
    for (int i = 0; i < 1998; ++i)
        shared.push_back("line " + std::to_string(i));
    // The first and last lines differ between the old and new lists, so no common start or end can
    // be trimmed and the table gets its full size. Each extra adds one more line that the other
    // list lacks.
    auto framed = [&](const std::string& first, const std::string& last, int extra) {
        Lines lines{first};
        for (int i = 0; i < extra; ++i)
            lines.push_back(first + " extra " + std::to_string(i));
        lines.insert(lines.end(), shared.begin(), shared.end());
        lines.push_back(last);
        return lines;
    };
    // 2,000 × 2,000 cells: exactly the cap, aligned.
    const auto aligned = CodeDiffer::lineOps(framed("old first", "old last", 0), framed("new first", "new last", 0));
    // All 1998 shared lines are kept. With two deletions and two additions for the frames that
    // makes 2002 operations.
    EXPECT_EQ(std::ranges::count(aligned, Kind::keep, &CodeDiffer::Op::kind), 1998);
    EXPECT_EQ(aligned.size(), 2002u);

    // 2,001 × 2,000: one cell row over, every old line deleted, then every new line added.
    const auto block = CodeDiffer::lineOps(framed("old first", "old last", 1), framed("new first", "new last", 0));
    // 2001 deletions and 2000 additions, although 1998 lines are shared. This has to be an ASSERT,
    // because the iterators and the index below reach to position 2001.
    ASSERT_EQ(block.size(), 4001u);
    EXPECT_TRUE(std::all_of(block.begin(), block.begin() + 2001, [](const auto& op) { return op.kind == Kind::del; }));
    EXPECT_TRUE(std::all_of(block.begin() + 2001, block.end(), [](const auto& op) { return op.kind == Kind::add; }));
    EXPECT_EQ(block[2001].text, "new first");
}

TEST(CodeDifferTest, ProductOfMiddlesIsCountedInSixtyFourBits) {
    // 65,536 × 65,537 wraps to 65,536 in 32 bits, which would pass the cap and ask for a
    // table of four billion cells.
    Lines oldLines(65536), newLines(65537);
    // The prefixes "o" and "n" make the lists share no line, so nothing is trimmed and the product
    // is taken over the full lengths.
    for (std::size_t i = 0; i < oldLines.size(); ++i)
        oldLines[i] = fmt::format("o{}", i);
    for (std::size_t i = 0; i < newLines.size(); ++i)
        newLines[i] = fmt::format("n{}", i);
    const auto ops = CodeDiffer::lineOps(oldLines, newLines);
    // 65,536 + 65,537 operations, which is the block replacement. The last deletion is at index
    // 65535 and the first addition right after it.
    ASSERT_EQ(ops.size(), 131073u);
    EXPECT_EQ(ops[65535].kind, Kind::del);
    EXPECT_EQ(ops[65536].kind, Kind::add);
}

TEST(CodeDifferTest, FileDiffNamesTheChange) {
    // An absent optional means the file does not exist on that side, which is different from an
    // empty text. Absent on both sides, or the same text on both, is no change.
    EXPECT_FALSE(CodeDiffer::fileDiff("a", std::nullopt, std::nullopt));
    EXPECT_FALSE(CodeDiffer::fileDiff("a", "x\n", "x\n"));

    const auto added = CodeDiffer::fileDiff("a.txt", std::nullopt, "x\ny\n");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, "added");
    EXPECT_EQ(added->oldPath, std::nullopt);
    EXPECT_EQ(added->newPath, "a.txt");
    EXPECT_EQ(headers(added->hunks), (std::vector<std::string>{"@@ -0,0 +1,2 @@"}));

    const auto deleted = CodeDiffer::fileDiff("a.txt", "x\n", std::nullopt);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, "deleted");
    EXPECT_EQ(deleted->oldPath, "a.txt");
    EXPECT_EQ(deleted->newPath, std::nullopt);
    EXPECT_EQ(headers(deleted->hunks), (std::vector<std::string>{"@@ -1,1 +0,0 @@"}));

    // Only the final line feed changed: modified, and no line differs.
    const auto lineFeed = CodeDiffer::fileDiff("a.txt", "x\ny", "x\ny\n");
    ASSERT_TRUE(lineFeed);
    EXPECT_EQ(lineFeed->status, "modified");
    EXPECT_EQ(lineFeed->oldPath, "a.txt");
    EXPECT_EQ(lineFeed->newPath, "a.txt");
    EXPECT_TRUE(lineFeed->hunks.empty());

    // Creating an empty file is a change too: nullopt against "" gives a record, though it has no
    // lines to show.
    const auto emptyFile = CodeDiffer::fileDiff("e", std::nullopt, "");
    ASSERT_TRUE(emptyFile);
    EXPECT_EQ(emptyFile->status, "added");
    EXPECT_TRUE(emptyFile->hunks.empty());
}

TEST(CodeDifferTest, TreeDiffListsChangedPathsInScalarOrder) {
    // The names are picked for their code points: "B" comes before "a", and "-" before "/", so
    // dir-a precedes dir/a. An order that ignores case or sorts by folder would give another list.
    // The file "same" has equal text in both trees and must not appear.
    const std::map<std::string, std::string> oldTree = {
        {"a.txt", "1\n"}, {"B.txt", "1\n"}, {"dir/a", "1\n"}, {"dir-a", "1\n"}, {"same", "s\n"}, {"gone", "g\n"}};
    const std::map<std::string, std::string> newTree = {
        {"a.txt", "2\n"}, {"B.txt", "2\n"}, {"dir/a", "2\n"}, {"dir-a", "2\n"}, {"same", "s\n"}, {"new", "n\n"}};
    const auto diffs = CodeDiffer::treeDiff(oldTree, newTree);
    std::vector<std::string> order;
    for (const auto& diff : diffs)
        order.push_back(diff.displayPath() + " " + diff.status);
    EXPECT_EQ(order, (std::vector<std::string>{"B.txt modified", "a.txt modified", "dir-a modified",
                                               "dir/a modified", "gone deleted", "new added"}));
    EXPECT_EQ(diffs[4].newPath, std::nullopt);
    EXPECT_EQ(diffs[5].oldPath, std::nullopt);

    EXPECT_TRUE(CodeDiffer::treeDiff(oldTree, oldTree).empty());
    // One path however it is normalised: "é" composed in one tree, decomposed in the other.
    const auto renamed = CodeDiffer::treeDiff({{"caf\u00e9", "x\n"}}, {{"cafe\u0301", "y\n"}});
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].status, "modified");
    EXPECT_EQ(renamed[0].oldPath, "caf\u00e9");
    EXPECT_EQ(renamed[0].newPath, "cafe\u0301");
}

// Against GNU diff, GNU patch and git on generated pairs of LF-terminated files.
class CodeDifferPeerTest : public ::testing::Test {
protected:
    // Lines without their line feeds. text() adds one after each line, so a written file ends in a
    // line feed unless it is empty, and the patches need no marker for a missing one.
    struct Pair {
        Lines oldLines, newLines;
    };

    static std::string text(const Lines& lines) {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    }

    // Puts the hunks into the form that patch reads. Without hunks just the two file header lines
    // remain, which the peer commands have to allow for.
    static std::string unifiedDiff(const std::vector<CodeDiffHunk>& hunks) {
        std::string patch = "--- old\n+++ new\n";
        for (const auto& hunk : hunks) {
            patch += hunk.header + "\n";
            for (const auto& line : hunk.lines)
                patch += (line.kind == LineKind::ctx ? " " : line.kind == LineKind::add ? "+" : "-") + line.content + "\n";
        }
        return patch;
    }

    // Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as
    // an empty file.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // "@@ -a,b +c,d @@" as numbers; GNU diff leaves out a count of 1, git adds a section name.
    static std::vector<std::array<long, 4>> hunkRanges(const std::string& diff) {
        // Both counts are optional groups. "@@ -3 +3,2 @@" leaves group 2 unmatched, which
        // number() turns into 1, giving 3, 1, 3, 2. The end of the pattern is open so that text
        // after the second @@ does not matter.
        static const std::regex header(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@)");
        std::vector<std::array<long, 4>> ranges;
        std::istringstream in(diff);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, header)) continue;
            auto number = [&](int i) { return m[i].matched ? std::stol(m[i].str()) : 1L; };
            ranges.push_back({number(1), number(2), number(3), number(4)});
        }
        return ranges;
    }

    static std::pair<long, long> changedLines(const std::string& diff) {
        long added = 0, deleted = 0;
        std::istringstream in(diff);
        for (std::string line; std::getline(in, line);) {
            // Skips the file headers by their prefix. A deleted line whose content starts with
            // "--" would be skipped as well, so the generated lines must not begin that way; they
            // start with letters.
            if (line.starts_with("+++") || line.starts_with("---")) continue;
            added += line.starts_with("+");
            deleted += line.starts_with("-");
        }
        return {added, deleted};
    }

    // Writes every pair, then runs the peers over all of them in one shell.
    // `commands` run in each pair's folder, which holds old, new and ours.patch.
    void runPeers(const std::vector<Pair>& pairs, const std::string& commands) {
        // The parentheses run each folder in a subshell, so its cd does not carry over to the
        // next. The final exit 0 is needed because diff reports differing files with status 1,
        // which is the normal case here.
        const std::string script = "for d in */; do (cd \"$d\" && " + commands + "); done; exit 0\n";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the shell reads it. The files of the pairs below are written in the
        // same way.
        std::ofstream(folder_.path() / "peers.sh") << script;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto dir = folder_.path() / std::to_string(i);
            std::filesystem::create_directories(dir);
            std::ofstream(dir / "old", std::ios::binary) << text(pairs[i].oldLines);
            std::ofstream(dir / "new", std::ios::binary) << text(pairs[i].newLines);
            std::ofstream(dir / "ours.patch", std::ios::binary)
                << unifiedDiff(CodeDiffer::hunks(pairs[i].oldLines, pairs[i].newLines));
        }
        // Checks that the shell ran, not that the tools succeeded; what they did is judged from
        // their output files. The path stands in single quotes, so it may hold spaces but no
        // single quote.
        ASSERT_EQ(std::system(("cd '" + folder_.path().string() + "' && sh peers.sh").c_str()), 0);
    }

    std::string result(std::size_t pair, const char* name) { return read(folder_.path() / std::to_string(pair) / name); }

    // GoogleTest builds a new fixture for each test, so the two tests have separate folder
    // objects, and the pair numbers can start at 0 in both.
    SupportTest::ScratchFolder folder_;
};

TEST_F(CodeDifferPeerTest, HunksApplyWithPatchAndChangeAsFewLinesAsDiffMinimal) {
    // A fixed seed makes a failing pair come back on the next run. The distributions are left to
    // the standard library, so another library may generate different pairs.
    std::mt19937 random(19);
    std::vector<Pair> pairs;
    for (int n = 0; n < 300; ++n) {
        // A small alphabet gives many repeated lines; a few unique ones break the symmetry.
        auto line = [&] {
            // Eight picks in ten give one of the letters a to d, and the other two give "u" with a
            // number below 1000.
            const int pick = std::uniform_int_distribution<int>(0, 9)(random);
            return pick < 8 ? std::string(1, static_cast<char>('a' + pick % 4)) : fmt::format("u{}", random() % 1000);
        };
        Lines oldLines(std::uniform_int_distribution<int>(0, 30)(random));
        std::ranges::generate(oldLines, line);
        Lines newLines;
        for (const auto& old : oldLines) {
            // Of ten outcomes, one deletes the line, one inserts a line before it, one replaces
            // it, and seven keep it.
            const int edit = std::uniform_int_distribution<int>(0, 9)(random);
            if (edit == 0) continue;                         // delete
            if (edit == 1) newLines.push_back(line());       // insert before
            newLines.push_back(edit == 2 ? line() : old);    // replace or keep
        }
        if (random() % 3 == 0) newLines.push_back(line());
        pairs.push_back({oldLines, newLines});
    }
    // A pair without hunks is copied instead of patched, since patch has no hunk to work on there.
    // The --minimal option makes diff look for the smallest set of changes, which the comparison
    // below relies on.
    runPeers(pairs, "if grep -q '^@@' ours.patch; then patch -s -o patched old ours.patch >/dev/null 2>&1; "
                    "else cp old patched; fi; diff --minimal -U3 old new > gnu-minimal.diff");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE("pair " + std::to_string(i) + ":\n" + text(pairs[i].oldLines) + "---\n" + text(pairs[i].newLines));
        EXPECT_EQ(result(i, "patched"), text(pairs[i].newLines));
        const auto ours = unifiedDiff(CodeDiffer::hunks(pairs[i].oldLines, pairs[i].newLines));
        // Repeated lines allow several alignments of the same length, so the hunks may differ from
        // those of diff, but the counts may not. The number of kept lines fixes both: 10 old and
        // 12 new lines with 8 kept mean 2 deletions and 4 additions.
        EXPECT_EQ(changedLines(ours), changedLines(result(i, "gnu-minimal.diff")));
    }
}

TEST_F(CodeDifferPeerTest, HeadersMatchDiffAndGitWhereTheAlignmentIsUnique) {
    // Every line unique and every inserted line new: only one longest common subsequence.
    std::mt19937 random(1913);
    std::vector<Pair> pairs;
    // Counts on over all pairs and is never reset, so no generated number is used twice and no
    // line repeats within a file.
    int fresh = 0;
    for (int n = 0; n < 200; ++n) {
        Lines oldLines(std::uniform_int_distribution<int>(0, 60)(random));
        for (auto& line : oldLines)
            line = "line " + std::to_string(fresh++);
        Lines newLines;
        for (const auto& old : oldLines) {
            // Of twenty outcomes, 0 deletes the line, 1 inserts a new line before it, 2 replaces
            // it with a new one, and the rest keep it.
            const int edit = std::uniform_int_distribution<int>(0, 19)(random);
            if (edit == 1 || edit == 2) newLines.push_back("new " + std::to_string(fresh++));
            if (edit != 0 && edit != 2) newLines.push_back(old);
        }
        if (random() % 4 == 0) newLines.push_back("new " + std::to_string(fresh++));
        pairs.push_back({oldLines, newLines});
    }
    // With --no-index git compares two plain files and needs no repository. Both tools get the
    // three lines of context that the differ uses, as another width would change the ranges.
    runPeers(pairs, "diff -U3 old new > gnu.diff; git diff --no-index --no-color -U3 old new > git.diff");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE("pair " + std::to_string(i) + ":\n" + text(pairs[i].oldLines) + "---\n" + text(pairs[i].newLines));
        // The ranges are compared as numbers because the tools write their headers differently; a
        // left-out count must equal a written 1.
        const auto ours = hunkRanges(unifiedDiff(CodeDiffer::hunks(pairs[i].oldLines, pairs[i].newLines)));
        EXPECT_EQ(ours, hunkRanges(result(i, "gnu.diff")));
        EXPECT_EQ(ours, hunkRanges(result(i, "git.diff")));
    }
}

} // namespace CodeDifferTests
} // namespace KeloAPIKit
