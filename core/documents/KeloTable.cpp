#include "core/documents/KeloTable.hpp"

#include "core/documents/KeloDocText.hpp"

namespace TessalyCore {
namespace {

// The reader takes a backslash as escaping the next character, so the backslash, the pipe, a
// colon after a colon (no cell holds a block's opening text, see KeloDocText::openingsEscaped)
// and a carriage return are escaped. A line feed would split the row, so it (and a CR LF)
// becomes a space; a carriage return alone splits no line and is kept, so a cell holding one
// reads back byte for byte.
std::string cellText(const std::string& cell) {
    std::string out;
    out.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char c = cell[i];
        if (c == '\n' || (c == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n')) {
            out += ' ';
            if (c == '\r') ++i;
            continue;
        }
        if (c == '\\' || c == '|' || c == '\r' || (c == ':' && i > 0 && cell[i - 1] == ':')) out += '\\';
        out += c;
    }
    return out;
}

void appendLine(std::string& out, const std::vector<std::string>& cells) {
    out += "| ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += " | ";
        out += cellText(cells[i]);
    }
    out += " |\n";
}

} // namespace

std::string KeloTable::render() const {
    std::string out;
    appendLine(out, headers);
    out += '|';
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (i > 0) out += '|';
        out += "---";
    }
    out += "|\n";
    for (const auto& row : rows)
        appendLine(out, row);
    return out;
}

} // namespace TessalyCore
