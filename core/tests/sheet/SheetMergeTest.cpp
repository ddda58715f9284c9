/*
 * Checks how a base sheet and two edited copies of it are merged, and how the merge reports what
 * it could not settle. Small helpers build the three sheets, SheetMerge::merge combines them, and
 * the tests compare the merged rows in order together with the list of conflicts. The cases go
 * from whole rows added, removed or edited, to single cells inside one row, to the title. The last
 * test fills the conflict list by hand, so the wording of the message is checked without a merge.
 */
#include "core/sheet/SheetMerge.hpp"

#include <gtest/gtest.h>

#include <map>

namespace SheetMergeTest {

using TessalyCore::SheetMerge;
using TessalyCore::SpecRow;
using TessalyCore::SpecSheet;
using Side = SheetMerge::Side;

// Target and kind follow from the id and a constant, so two rows with the same id differ in
// nothing but their loudness. A case can then put any change down to that one cell.
SpecRow loudness(std::string id, double lufs) {
    SpecRow row;
    row.id = std::move(id);
    // Reads row.id and not the parameter, which was moved from on the line above.
    row.target = "Target " + row.id;
    row.kind = "platform";
    row.integratedLUFS = lufs;
    return row;
}

// With the default title on all three sides the title has nothing to merge, so the row cases are
// not disturbed by it.
SpecSheet sheet(std::vector<SpecRow> rows, std::string title = "Spec Sheet") {
    return SpecSheet{std::move(title), std::move(rows), ""};
}

TEST(SheetMerge, EachSidesChangesToDifferentRowsAreKeptAndAClashIsNamed) {
    using Rows = std::vector<SpecRow>;
    const auto a = [](double lufs) { return loudness("a", lufs); };
    const auto b = [](double lufs) { return loudness("b", lufs); };
    struct Case {
        const char* name;
        Rows base, ours, theirs, expected;
        // Each entry holds the id of a row and the side whose version was kept.
        std::vector<SheetMerge::Conflict> conflicts;
    };
    // In the rounding case -14.3 and -14.26 are both written as -14.3, so our row counts as
    // unedited and their -12 is taken without a conflict. Where one side removes a row and the
    // other edits it, the edited row survives, whichever side that is. Added rows come out as
    // theirs first, then ours: a, n, b. With the id x twice, they change the first from -1 to -7
    // and we change the second from -2 to -5, and pairing first with first gives -7, -5.
    const Case cases[] = {
        {"their edit of another row stays", {a(-14), b(-14)}, {a(-10), b(-14)}, {a(-14), b(-9)}, {a(-10), b(-9)}, {}},
        {"a row added on each side", {a(-14)}, {a(-14), b(-1)}, {a(-14), loudness("n", -2)},
         {a(-14), loudness("n", -2), b(-1)}, {}},
        {"a row they removed stays removed", {a(-14), b(-14)}, {a(-10), b(-14)}, {a(-14)}, {a(-10)}, {}},
        {"the same edit on both sides", {a(-14)}, {a(-10)}, {a(-10)}, {a(-10)}, {}},
        {"a number the document rounds is no edit", {a(-14.3)}, {a(-14.26)}, {a(-12)}, {a(-12)}, {}},
        {"both edited one row: ours is kept", {a(-14), b(-14)}, {a(-10), b(-14)}, {a(-12), b(-14)},
         {a(-10), b(-14)}, {{"a", Side::ours}}},
        {"they removed a row we edited", {a(-14), b(-14)}, {a(-14), b(-10)}, {a(-14)}, {a(-14), b(-10)},
         {{"b", Side::ours}}},
        {"we lack a row they edited", {a(-14), b(-14)}, {a(-14)}, {a(-14), b(-12)}, {a(-14), b(-12)},
         {{"b", Side::theirs}}},
        {"a repeated id is matched by its place", {loudness("x", -1), loudness("x", -2)},
         {loudness("x", -1), loudness("x", -5)}, {loudness("x", -7), loudness("x", -2)},
         {loudness("x", -7), loudness("x", -5)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetMerge merged = SheetMerge::merge(sheet(c.base), sheet(c.ours), sheet(c.theirs));
        EXPECT_EQ(merged.sheet.rows, c.expected);
        EXPECT_EQ(merged.conflicts, c.conflicts);
        // A message must exist exactly when there is a conflict, so a clean merge reports nothing.
        EXPECT_EQ(merged.message().has_value(), !c.conflicts.empty());
    }
}

// A row edited on both sides keeps both edits when they touch different cells, whether the
// cell's column is one of the sixteen or one the web editor added; only one cell changed
// differently on both sides is a clash, and then our text of that cell stays.
TEST(SheetMerge, RowsChangedOnBothSidesMergeCellByCell) {
    using Cells = std::map<std::string, std::string>;
    // The id is fixed to "a", so base, ours and theirs are versions of one row and the merge has
    // to go down to its cells.
    const auto row = [](double lufs, Cells other = {}, std::string notes = "") {
        SpecRow r = loudness("a", lufs);
        r.otherCells = std::move(other);
        r.notes = std::move(notes);
        return r;
    };
    struct Case {
        const char* name;
        SpecRow base, ours, theirs, expected;
        bool clash;
    };
    // A cell missing from otherCells counts as emptied, and emptying is an edit like any other.
    // With Region EU in the base, dropped here and changed to JP on the web, both sides differ
    // from the base and from each other, so that is a clash and our empty cell stays. If the web
    // drops EU while we leave it alone, the cell goes and our -10 is still kept.
    const Case cases[] = {
        {"different known cells", row(-14), row(-10), row(-14, {}, "web note"), row(-10, {}, "web note"), false},
        {"the same known cell", row(-14), row(-10), row(-12), row(-10), true},
        {"a column added on the web beside a local edit", row(-14), row(-10), row(-14, {{"Region", "EU"}}),
         row(-10, {{"Region", "EU"}}), false},
        {"an added column's cell on the web, a known cell here, and the same added cell both ways",
         row(-14, {{"Region", "EU"}}), row(-10, {{"Region", "US"}}), row(-14, {{"Region", "JP"}}),
         row(-10, {{"Region", "US"}}), true},
        {"different added cells on each side", row(-14, {{"Region", "EU"}, {"Owner", "Ana"}}),
         row(-14, {{"Region", "US"}, {"Owner", "Ana"}}), row(-14, {{"Region", "EU"}, {"Owner", "Ben"}}, "n"),
         row(-14, {{"Region", "US"}, {"Owner", "Ben"}}, "n"), false},
        {"a cell emptied on the web, another changed here", row(-14, {{"Region", "EU"}}, "old note"),
         row(-10, {{"Region", "EU"}}, "old note"), row(-14, {}, ""), row(-10), false},
        {"a cell emptied here, another changed on the web", row(-14, {{"Region", "EU"}}, "old note"),
         row(-14, {{"Region", "EU"}}, ""), row(-12, {{"Region", "EU"}}, "old note"),
         row(-12, {{"Region", "EU"}}, ""), false},
        {"one cell emptied here and changed on the web", row(-14, {{"Region", "EU"}}), row(-10, {}),
         row(-14, {{"Region", "JP"}}), row(-10, {}), true},
        {"the same edit on both sides plus one each", row(-14), row(-10, {{"Region", "EU"}}),
         row(-10, {}, "web note"), row(-10, {{"Region", "EU"}}, "web note"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetMerge merged = SheetMerge::merge(sheet({c.base}), sheet({c.ours}), sheet({c.theirs}));
        EXPECT_EQ(merged.sheet.rows, std::vector<SpecRow>{c.expected});
        // The conflict names the row, not the cell that clashed.
        const std::vector<SheetMerge::Conflict> clashes = {{"a", Side::ours}};
        EXPECT_EQ(merged.conflicts, c.clash ? clashes : std::vector<SheetMerge::Conflict>{});
    }

    // A row both sides added under one id merges as if it had been there with empty cells.
    SpecRow mine = loudness("n", -14), theirs = loudness("n", -14);
    theirs.otherCells = {{"Region", "EU"}};
    mine.notes = "mine";
    // The base has no such row. Loudness is -14 on both sides, the notes come from us alone and
    // Region from them alone, so the expected row is ours plus their cell.
    SpecRow both = mine;
    both.otherCells = theirs.otherCells;
    EXPECT_EQ(SheetMerge::merge(sheet({}), sheet({mine}), sheet({theirs})).sheet.rows, std::vector<SpecRow>{both});
    // Now -14 meets -9 with nothing in the base to decide between them. Our number stays, yet
    // their Region cell still comes across: a clash in one cell does not discard the other side's
    // remaining edits.
    theirs.integratedLUFS = -9;
    const SheetMerge clash = SheetMerge::merge(sheet({}), sheet({mine}), sheet({theirs}));
    EXPECT_EQ(clash.sheet.rows.at(0).integratedLUFS, -14);
    EXPECT_EQ(clash.sheet.rows.at(0).otherCells, theirs.otherCells);
    EXPECT_EQ(clash.message(), "spec row n changed both here and in the workspace: your version was kept");
}

// A title changed on one side is taken from that side, and when both changed it ours stays.
TEST(SheetMerge, TheTitleMergesLikeARow) {
    const SpecSheet base = sheet({}, "Spec Sheet");
    EXPECT_EQ(SheetMerge::merge(base, sheet({}, "Spec Sheet"), sheet({}, "Renamed")).sheet.title, "Renamed");
    EXPECT_EQ(SheetMerge::merge(base, sheet({}, "Mine"), sheet({}, "Spec Sheet")).sheet.title, "Mine");
    EXPECT_EQ(SheetMerge::merge(base, sheet({}, "Mine"), sheet({}, "Theirs")).sheet.title, "Mine");
}

TEST(SheetMerge, TheMessageSaysWhichSideWasKept) {
    struct Case {
        const char* name;
        std::vector<SheetMerge::Conflict> conflicts;
        std::string text;
    };
    // Ids are gathered by side, not by place in the list: a, c, b becomes "a, b" for ours and then
    // "c" for theirs. Singular or plural wording is chosen for each group separately.
    const Case cases[] = {
        {"one row, ours", {{"spotify", Side::ours}},
         "spec row spotify changed both here and in the workspace: your version was kept"},
        {"one row, theirs", {{"tidal", Side::theirs}},
         "spec row tidal changed both here and in the workspace: the workspace's version was kept"},
        {"both kinds",
         {{"a", Side::ours}, {"c", Side::theirs}, {"b", Side::ours}},
         "spec rows a, b changed both here and in the workspace: your versions were kept; spec row c changed "
         "both here and in the workspace: the workspace's version was kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetMerge merged;
        merged.conflicts = c.conflicts;
        // message() returns an optional. Comparing it directly with the text makes an empty one
        // fail the check without being dereferenced.
        EXPECT_EQ(merged.message(), c.text);
    }
}

} // namespace SheetMergeTest
