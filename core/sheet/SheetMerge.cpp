#include "core/sheet/SheetMerge.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace TessalyCore {
namespace {

/// A row's id and its place among the rows of that id: hand-edited sheets may repeat an id.
using RowKey = std::pair<std::string, std::size_t>;
using KeyedRows = std::vector<std::pair<RowKey, const SpecRow*>>;

KeyedRows keyed(const SpecSheet& sheet) {
    KeyedRows rows;
    std::map<std::string, std::size_t> seen;
    for (const SpecRow& row : sheet.rows)
        rows.push_back({{row.id, seen[row.id]++}, &row});
    return rows;
}

std::map<RowKey, const SpecRow*> byKey(const KeyedRows& rows) {
    return {rows.begin(), rows.end()};
}

const SpecRow* find(const std::map<RowKey, const SpecRow*>& rows, const RowKey& key) {
    const auto found = rows.find(key);
    return found == rows.end() ? nullptr : found->second;
}

/// Equal as the document holds them: a number the document rounds is no change.
bool same(const SpecRow* a, const SpecRow* b) {
    if (!a || !b) return a == b;
    return a->cells() == b->cells() && a->otherCells == b->otherCells;
}

/// Copies the field of `from` that fills column `column` of the document into `to`: the fields
/// are listed in the columns' order.
template <std::size_t... I>
void copyField(SpecRow& to, const SpecRow& from, std::size_t column, std::index_sequence<I...>) {
    constexpr auto fields = SpecRow::fields();
    ((I == column ? void(to.*(std::get<I>(fields).member) = from.*(std::get<I>(fields).member)) : void()), ...);
}

constexpr std::size_t fieldCount = std::tuple_size_v<decltype(SpecRow::fields())>;

/// Which text a cell takes: `mine` unless only they changed it; `clash` when both sides changed
/// it differently (then `mine` stays).
bool takesTheirs(const std::string& was, const std::string& mine, const std::string& theirs, bool& clash) {
    if (mine == was) return theirs != was;
    if (theirs != was && theirs != mine) clash = true;
    return false;
}

std::string otherCell(const SpecRow* row, const std::string& header) {
    if (!row) return {};
    const auto found = row->otherCells.find(header);
    return found == row->otherCells.end() ? std::string() : found->second;
}

/// Both sides changed the row: each cell, known column or not, takes the side that changed it;
/// `clash` when one cell changed differently on both sides, which keeps ours. A row added on
/// both sides merges against a row of empty cells.
SpecRow mergedCells(const SpecRow* was, const SpecRow& mine, const SpecRow& theirs, bool& clash) {
    static_assert(fieldCount == 16, "one field per column of the document");
    const std::vector<std::string> before = was ? was->cells() : std::vector<std::string>(fieldCount);
    const std::vector<std::string> ours = mine.cells(), other = theirs.cells();
    SpecRow merged = mine;
    for (std::size_t column = 0; column < fieldCount; ++column)
        if (takesTheirs(before[column], ours[column], other[column], clash))
            copyField(merged, theirs, column, std::make_index_sequence<fieldCount>{});

    std::set<std::string> headers;
    for (const SpecRow* row : {was, &mine, &theirs})
        if (row)
            for (const auto& [header, cell] : row->otherCells)
                headers.insert(header);
    for (const std::string& header : headers) {
        const std::string theirCell = otherCell(&theirs, header);
        if (!takesTheirs(otherCell(was, header), otherCell(&mine, header), theirCell, clash)) continue;
        // An empty cell is no cell: a column they emptied or removed leaves none here either.
        if (theirCell.empty())
            merged.otherCells.erase(header);
        else
            merged.otherCells[header] = theirCell;
    }
    return merged;
}

std::string conflictClause(const std::vector<std::string>& ids, SheetMerge::Side kept) {
    const bool several = ids.size() > 1;
    const char* whose = kept == SheetMerge::Side::ours ? "your" : "the workspace's";
    return fmt::format("spec {} {} changed both here and in the workspace: {} {} {} kept", several ? "rows" : "row",
                       fmt::join(ids, ", "), whose, several ? "versions" : "version", several ? "were" : "was");
}

} // namespace

SheetMerge SheetMerge::merge(const SpecSheet& base, const SpecSheet& ours, const SpecSheet& theirs) {
    const KeyedRows theirRows = keyed(theirs), ourRows = keyed(ours);
    const auto baseByKey = byKey(keyed(base)), oursByKey = byKey(ourRows), theirsByKey = byKey(theirRows);

    SheetMerge merged;
    merged.sheet.title = ours.title == base.title ? theirs.title : ours.title;
    merged.sheet.preamble = ours.preamble == base.preamble ? theirs.preamble : ours.preamble;
    merged.sheet.columns = ours.columns == base.columns ? theirs.columns : ours.columns;
    const auto take = [&](const RowKey& key) {
        const SpecRow* was = find(baseByKey, key);
        const SpecRow* mine = find(oursByKey, key);
        const SpecRow* other = find(theirsByKey, key);
        const SpecRow* kept = nullptr;
        if (same(mine, was)) {
            kept = other;
        } else if (same(other, was) || same(mine, other)) {
            kept = mine;
        } else if (mine && other) {
            Row row = mergeRow(was, *mine, *other);
            merged.sheet.rows.push_back(std::move(row.row));
            if (row.clash) merged.conflicts.push_back({key.first, Side::ours});
        } else {
            // Removed on one side, changed on the other: the changed row stays.
            kept = mine ? mine : other;
            merged.conflicts.push_back({key.first, mine ? Side::ours : Side::theirs});
        }
        if (kept) merged.sheet.rows.push_back(*kept);
    };
    for (const auto& [key, row] : theirRows)
        take(key);
    for (const auto& [key, row] : ourRows)
        if (!theirsByKey.contains(key)) take(key);
    return merged;
}

SheetMerge::Row SheetMerge::mergeRow(const SpecRow* base, const SpecRow& ours, const SpecRow& theirs) {
    if (same(&ours, base)) return {theirs, false};
    if (same(&theirs, base) || same(&ours, &theirs)) return {ours, false};
    Row merged;
    merged.row = mergedCells(base, ours, theirs, merged.clash);
    return merged;
}

std::size_t SheetMerge::lostRows(const SpecSheet& before, const SpecSheet& after) {
    const auto kept = byKey(keyed(after));
    std::size_t lost = 0;
    for (const auto& [key, row] : keyed(before))
        if (!kept.contains(key)) ++lost;
    return lost;
}

std::optional<std::string> SheetMerge::message() const {
    std::vector<std::string> ours, theirs;
    for (const Conflict& conflict : conflicts)
        (conflict.kept == Side::ours ? ours : theirs).push_back(conflict.rowId);
    std::vector<std::string> clauses;
    if (!ours.empty()) clauses.push_back(conflictClause(ours, Side::ours));
    if (!theirs.empty()) clauses.push_back(conflictClause(theirs, Side::theirs));
    if (clauses.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(clauses, "; "));
}

} // namespace TessalyCore
