#include "core/sheet/SpecSheet.hpp"

#include "core/documents/KeloDocText.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/core.h>
#include <map>
#include <set>
#include <utility>

namespace TessalyCore {
namespace {

constexpr std::string_view summary = "::summary\n"
                                     "One row per delivery target. Numbers come from the row's source on the "
                                     "date in `verified`; a row past 90 days "
                                     "shows red in Tessaly until it is checked again. Loudness in LUFS "
                                     "(ITU-R BS.1770), peaks in dBTP. A row with a "
                                     "`headroom` and no `LUFS` is a limiter-off print for mastering.\n"
                                     "::\n"
                                     "\n";

const std::vector<std::string> knownKinds = {"platform", "broadcast", "mastering", "label", "client", "sync"};

std::string headingOf(std::string_view kind) {
    std::string out;
    std::size_t start = 0;
    while (start <= kind.size()) {
        auto end = kind.find(' ', start);
        if (end == std::string_view::npos) end = kind.size();
        const std::string_view word = kind.substr(start, end - start);
        const std::string first = Support::Text::graphemePrefix(word, 1);
        out += Support::Text::uppercased(first);
        out += Support::Text::lowercased(word.substr(first.size()));
        if (end < kind.size()) out += ' ';
        start = end + 1;
    }
    return out;
}

/// `text` in lower case. A sheet may have thousands of headers: ASCII ones, almost all, are
/// lowered here as the full case mapping would lower them, without its cost.
std::string lowered(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return Support::Text::lowercased(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

/// The place of `header` among the sixteen known columns, in any letter case.
std::optional<std::size_t> knownColumn(std::string_view header) {
    static const std::map<std::string, std::size_t, std::less<>> known = [] {
        std::map<std::string, std::size_t, std::less<>> places;
        for (std::size_t i = 0; i < SpecRow::columns().size(); ++i)
            places.emplace(Support::Text::lowercased(SpecRow::columns()[i]), i);
        return places;
    }();
    const auto found = known.find(lowered(header));
    if (found == known.end()) return std::nullopt;
    return found->second;
}

/// The headers a table is written with: the sheet's columns, then any of the sixteen or of
/// the rows' other cells they leave out, so no cell is ever dropped or written under
/// another column's header.
std::vector<std::string> layoutOf(const SpecSheet& sheet) {
    std::vector<std::string> headers;
    std::set<std::size_t> known;
    std::set<std::string> other;
    const auto add = [&](const std::string& header) {
        if (other.contains(header)) return;
        if (const auto index = knownColumn(header)) {
            if (known.insert(*index).second) headers.push_back(SpecRow::columns()[*index]);
        } else if (other.insert(header).second) {
            headers.push_back(header);
        }
    };
    for (const auto& header : sheet.columns.empty() ? SpecRow::columns() : sheet.columns)
        add(header);
    for (const auto& header : SpecRow::columns())
        add(header);
    for (const auto& row : sheet.rows)
        for (const auto& [header, cell] : row.otherCells)
            if (!other.contains(header) && !knownColumn(header)) add(header);
    return headers;
}

/// What makes `table` unreadable as a Spec Sheet table: a header it repeats, one of the
/// sixteen it lacks, a row with fewer cells than it has columns, or a row with text past its
/// last column; empty when it reads. Cells read
/// by place under a repeated or missing header would land in another column's field, and
/// cells without a header would be lost by the next save.
std::string damageOf(const KeloTable& table, const std::vector<std::optional<std::size_t>>& knownPlaces) {
    const std::string where =
        table.heading ? fmt::format("the table under \"{}\"", *table.heading) : std::string("a table");
    std::vector<char> known(SpecRow::columns().size(), 0);
    std::set<std::string> other;
    std::size_t idPlace = 0;
    for (std::size_t j = 0; j < table.headers.size(); ++j) {
        const auto& index = knownPlaces[j];
        const bool repeated =
            index ? std::exchange(known[*index], char{1}) != 0 : !other.insert(table.headers[j]).second;
        if (repeated) return fmt::format("{} has the column \"{}\" twice", where, table.headers[j]);
        if (index == 0) idPlace = j;
    }
    for (std::size_t i = 0; i < known.size(); ++i)
        if (!known[i]) return fmt::format("{} has no column \"{}\"", where, SpecRow::columns()[i]);
    for (const auto& cells : table.rows) {
        const std::string id = idPlace < cells.size() ? cells[idPlace] : std::string();
        // A row short of cells is one whose cells slid or were cut off: read by place, its
        // values would land under other headers, and a save would write them there.
        if (cells.size() < table.headers.size())
            return fmt::format("{} has the row \"{}\" with {} {} for its {} columns", where, id, cells.size(),
                               cells.size() == 1 ? "cell" : "cells", table.headers.size());
        for (std::size_t j = table.headers.size(); j < cells.size(); ++j)
            if (!cells[j].empty()) return fmt::format("{} has a cell past its last column in the row \"{}\"", where, id);
    }
    return {};
}

} // namespace

const std::string_view SpecSheet::jsonSchema = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "https://kelo.example/schemas/tessaly/spec-sheet-row.schema.json",
  "title": "Tessaly Spec Sheet row",
  "type": "object",
  "required": ["id", "target", "kind", "fileType", "sampleRate", "bitDepth", "channels",
               "namingPattern", "folderPattern", "lastVerified"],
  "properties": {
    "id": {"type": "string", "pattern": "^[a-z0-9-]+$"},
    "target": {"type": "string"},
    "kind": {"enum": ["platform", "broadcast", "mastering", "label", "client", "sync"]},
    "fileType": {"enum": ["WAV", "AIFF", "MP3"]},
    "sampleRate": {"enum": [44100, 48000, 88200, 96000, 176400, 192000]},
    "bitDepth": {"enum": [16, 24, 32]},
    "channels": {"type": "integer", "minimum": 1, "maximum": 8},
    "integratedLUFS": {"type": ["number", "null"], "maximum": 0},
    "toleranceLU": {"type": ["number", "null"], "minimum": 0},
    "truePeakMaxDBTP": {"type": ["number", "null"]},
    "headroomDBTP": {"type": ["number", "null"]},
    "namingPattern": {"type": "string"},
    "folderPattern": {"type": "string"},
    "notes": {"type": "string"},
    "sourceURL": {"type": "string"},
    "lastVerified": {"type": "string", "pattern": "^([0-9]{4}-[0-9]{2}-[0-9]{2})?$"}
  }
}
)";

std::string SpecSheet::render(Support::TimePoint date) const {
    std::string out = KeloDocText::frontmatter(
        title, "spreadsheet",
        {{"scope", "workspace"}, {"tags", "[tessaly, spec-sheet, deliverables, loudness]"}}, date);
    out += fmt::format("\n# {}\n\n", KeloDocText::openingsEscaped(KeloDocText::singleLine(title)));
    if (!preamble.empty())
        out += preamble + "\n\n";
    else
        out += summary;

    // Kinds outside the known six follow in order of first appearance, so saving the same
    // sheet twice gives the same text.
    std::vector<std::string> kinds = knownKinds;
    for (const auto& row : rows)
        if (std::find(kinds.begin(), kinds.end(), row.kind) == kinds.end()) kinds.push_back(row.kind);

    const std::vector<std::string> headers = layoutOf(*this);
    std::vector<std::optional<std::size_t>> known;
    for (const auto& header : headers)
        known.push_back(knownColumn(header));
    const auto cellsOf = [&](const SpecRow& row) {
        const std::vector<std::string> own = row.cells();
        std::vector<std::string> cells;
        for (std::size_t j = 0; j < headers.size(); ++j) {
            if (known[j]) {
                cells.push_back(own[*known[j]]);
            } else {
                const auto found = row.otherCells.find(headers[j]);
                cells.push_back(found == row.otherCells.end() ? std::string() : found->second);
            }
        }
        return cells;
    };
    for (const auto& kind : kinds) {
        KeloTable table{std::nullopt, headers, {}};
        for (const auto& row : rows)
            if (row.kind == kind) table.rows.push_back(cellsOf(row));
        if (table.rows.empty()) continue;
        out += fmt::format("## {}\n\n", KeloDocText::openingsEscaped(KeloDocText::singleLine(headingOf(kind))));
        out += table.render();
        out += "\n";
    }
    return out;
}

SpecSheet SpecSheet::parse(std::string_view text) {
    SpecSheet sheet;
    const auto front = KeloDocText::frontmatterOf(text);
    const auto title = front.find("title");
    sheet.title = title == front.end() ? "Spec Sheet" : title->second;
    std::vector<std::string> layout;
    std::set<std::string, std::less<>> laidOut; // the headers of `layout`
    for (const auto& table : KeloDocText::tablesOf(text)) {
        std::vector<std::optional<std::size_t>> known;
        std::size_t knownCount = 0;
        bool hasId = false;
        for (const auto& header : table.headers) {
            known.push_back(knownColumn(header));
            if (known.back()) ++knownCount, hasId = hasId || *known.back() == 0;
        }
        // A table of someone's note ("| id | name |") is no part of the sheet.
        if (!hasId || knownCount < 2) continue;
        if (std::string damage = damageOf(table, known); !damage.empty()) {
            if (sheet.damage.empty()) sheet.damage = std::move(damage);
            continue;
        }
        // The first table sets the order; columns that only later tables have follow it.
        const bool first = layout.empty();
        for (std::size_t j = 0; j < table.headers.size(); ++j) {
            const std::string& header = known[j] ? SpecRow::columns()[*known[j]] : table.headers[j];
            if ((first || !known[j]) && laidOut.insert(header).second) layout.push_back(header);
        }
        for (const auto& cells : table.rows) {
            std::vector<std::string> ordered(SpecRow::columns().size());
            std::map<std::string, std::string> other;
            for (std::size_t j = 0; j < table.headers.size(); ++j) {
                if (known[j])
                    ordered[*known[j]] = cells[j];
                else if (!cells[j].empty())
                    other[table.headers[j]] = cells[j];
            }
            if (auto row = SpecRow::fromCells(ordered)) {
                row->otherCells = std::move(other);
                sheet.rows.push_back(std::move(*row));
            }
        }
    }
    if (layout != SpecRow::columns()) sheet.columns = std::move(layout);
    return sheet;
}

std::optional<SpecRow> SpecSheet::row(std::string_view id) const {
    for (const auto& row : rows)
        if (row.id == id) return row;
    return std::nullopt;
}

} // namespace TessalyCore
