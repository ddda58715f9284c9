#include "core/documents/KeloTable.hpp"

#include "core/documents/KeloDocText.hpp"

namespace TessalyCore {
namespace {

// The reader takes a backslash as escaping the next character, so both the backslash and
// the pipe are escaped; a line break would split the row, so it becomes a space.
std::string cellText(const std::string& cell) {
    std::string out;
    out.reserve(cell.size());
    for (char c : KeloDocText::singleLine(cell)) {
        if (c == '\\' || c == '|') out += '\\';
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
