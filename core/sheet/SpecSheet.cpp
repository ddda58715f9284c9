#include "core/sheet/SpecSheet.hpp"

#include "core/documents/KeloDocText.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/core.h>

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
    out += fmt::format("\n# {}\n\n", KeloDocText::singleLine(title));
    if (!preamble.empty())
        out += preamble + "\n\n";
    else
        out += summary;

    // Kinds outside the known six follow in order of first appearance, so saving the same
    // sheet twice gives the same text.
    std::vector<std::string> kinds = knownKinds;
    for (const auto& row : rows)
        if (std::find(kinds.begin(), kinds.end(), row.kind) == kinds.end()) kinds.push_back(row.kind);

    for (const auto& kind : kinds) {
        KeloTable table{std::nullopt, SpecRow::columns(), {}};
        for (const auto& row : rows)
            if (row.kind == kind) table.rows.push_back(row.cells());
        if (table.rows.empty()) continue;
        out += fmt::format("## {}\n\n", KeloDocText::singleLine(headingOf(kind)));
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
    for (const auto& table : KeloDocText::tablesOf(text)) {
        if (table.headers.empty() || Support::Text::lowercased(table.headers.front()) != "id") continue;
        for (const auto& cells : table.rows)
            if (auto row = SpecRow::fromCells(cells)) sheet.rows.push_back(std::move(*row));
    }
    return sheet;
}

std::optional<SpecRow> SpecSheet::row(std::string_view id) const {
    for (const auto& row : rows)
        if (row.id == id) return row;
    return std::nullopt;
}

} // namespace TessalyCore
