#pragma once

#include "core/sheet/SpecSheet.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Two edits of one Spec Sheet made apart (here, and in the workspace by the web editor or
/// another machine) put together cell by cell against the sheet both started from. Rows are
/// matched by id (a repeated id by its place among the rows of that id) and compared as the
/// document writes them (their cells). A row changed on one side only takes that change (a new
/// row, an edit, a removal); a row changed the same way on both sides takes it once; a row
/// changed differently on both sides takes each cell, in the sixteen columns and in the
/// columns this system does not know alike, from the side that changed it, and only a cell
/// changed differently on both sides keeps ours and lists the row as a conflict (a row added
/// on both sides merges as if it had been there with empty cells). A row removed on one side
/// and changed on the other stays as changed and is listed as a conflict. The title and the
/// column order merge as a row does; the merged sheet is whole (no `damage`). Pure: any thread.
struct SheetMerge {
    enum class Side { ours, theirs };
    struct Conflict {
        std::string rowId;
        Side kept;
        bool operator==(const Conflict&) const = default;
    };

    /// Their rows in their order with the merge applied, then the rows only we have.
    SpecSheet sheet;
    /// In the order of the merged rows.
    std::vector<Conflict> conflicts;

    bool operator==(const SheetMerge&) const = default;

    static SheetMerge merge(const SpecSheet& base, const SpecSheet& ours, const SpecSheet& theirs);

    /// One row of ours and the row of theirs it is matched with, put together as merge() puts
    /// them against `base` (none: the row both started from is not known, and is taken as a row
    /// of empty cells). `clash` when a cell changed differently on both sides, which keeps ours.
    struct Row {
        SpecRow row;
        bool clash = false;
    };
    static Row mergeRow(const SpecRow* base, const SpecRow& ours, const SpecRow& theirs);

    /// The rows of `before` that `after` no longer has, matched as merge() matches them; a
    /// sheet whose rows went this way was damaged or emptied rather than edited row by row, so
    /// no merge takes it as deletions without the engineer's word.
    static std::size_t lostRows(const SpecSheet& before, const SpecSheet& after);

    /// What the engineer is told about the conflicts, "spec row spotify changed both here and
    /// in the workspace: your version was kept" (of the cells both changed); nullopt without any.
    std::optional<std::string> message() const;
};

} // namespace TessalyCore
