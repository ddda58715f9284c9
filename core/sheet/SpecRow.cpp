/*
 * Converts a row between the struct, sixteen cell texts and a JSON object. The list in columns(),
 * the list in cells() and the indexes in fromCells() are tied by position alone, so a column that
 * moves must move in all three; SpecSheet also picks from cells() by a header's place in
 * columns(). The cell helpers take a text whole or not at all, and fromCells() decides what stands
 * in for one that does not read. Cells under unknown headers pass through none of these forms:
 * SpecSheet carries them in `otherCells`.
 */
#include "core/sheet/SpecRow.hpp"

#include "core/documents/DocumentError.hpp"
#include "support/coding/RecordCoder.hpp"

#include <charconv>
#include <cmath>
#include <fmt/core.h>

namespace TessalyCore {
namespace {

// Rounding happens here, on the way to text: -14.26 is written "-14.3" and reads back as -14.3.
std::string numberCell(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return {};
    if (*value == std::round(*value)) {
        // Beyond about 9.22e18 a cast to int64 is undefined, so larger whole numbers are formatted
        // as doubles without decimals. The cast also turns -0.0 into "0".
        if (std::fabs(*value) < 9.2e18) return fmt::format("{}", static_cast<std::int64_t>(*value));
        return fmt::format("{:.0f}", *value);
    }
    return fmt::format("{:.1f}", *value);
}

// "+48000" gives 48000, while "", "48 000", "48.0" and a value past int64 give nullopt.
std::optional<std::int64_t> integerCell(const std::string& cell) {
    std::string_view digits = cell;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1); // from_chars takes a minus sign only
        // Without this check "+-5" would lose its plus sign and read as -5.
        if (digits.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal notation only: sign, digits with an optional full stop, optional exponent.
// Words such as "nan" and "inf" and out-of-range values are not numbers a row can hold.
std::optional<double> realCell(const std::string& cell) {
    std::string_view text = cell;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the full stop count together, so "5." and "-.5" pass, while "-" and
    // "." stop at the check for zero digits.
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0) return std::nullopt;
    }
    // Text left over, as in "-14 LUFS", makes the whole cell unreadable rather than giving -14.
    if (i != text.size()) return std::nullopt;
    // text[0] exists here, because at least one digit was found.
    const std::size_t from = text[0] == '+' ? 1 : 0; // from_chars takes a minus sign only
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + from, text.data() + text.size(), value);
    // The scan above checks only the notation; a well-formed "1e999" is turned away here as out of
    // range.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

const std::vector<std::string>& SpecRow::columns() {
    static const std::vector<std::string> headers = {
        "id",       "target", "kind",     "file",   "rate",   "bits",  "ch",     "LUFS",
        "\u00B1LU", "TP max", "headroom", "naming", "folder", "notes", "source", "verified"};
    return headers;
}

std::vector<std::string> SpecRow::cells() const {
    return {id,
            target,
            kind,
            fileType,
            fmt::format("{}", sampleRate),
            fmt::format("{}", bitDepth),
            fmt::format("{}", channels),
            numberCell(integratedLUFS),
            numberCell(toleranceLU),
            numberCell(truePeakMaxDBTP),
            numberCell(headroomDBTP),
            namingPattern,
            folderPattern,
            notes,
            sourceURL,
            lastVerified};
}

std::optional<SpecRow> SpecRow::fromCells(const std::vector<std::string>& cells) {
    // Cells past the sixteenth are ignored. The size is checked first, so the fixed indexes below
    // stay in range.
    if (cells.size() < 16 || cells[0].empty()) return std::nullopt;
    const SpecRow defaults;
    SpecRow row;
    row.id = cells[0];
    row.target = cells[1];
    row.kind = cells[2];
    row.fileType = cells[3].empty() ? defaults.fileType : cells[3];
    // A rate of "44100" is taken as it is; "44.1k" is no whole number and becomes 48000.
    row.sampleRate = integerCell(cells[4]).value_or(defaults.sampleRate);
    row.bitDepth = integerCell(cells[5]).value_or(defaults.bitDepth);
    row.channels = integerCell(cells[6]).value_or(defaults.channels);
    // The four limits have no default: a cell that does not read leaves the row without that
    // limit.
    row.integratedLUFS = realCell(cells[7]);
    row.toleranceLU = realCell(cells[8]);
    row.truePeakMaxDBTP = realCell(cells[9]);
    row.headroomDBTP = realCell(cells[10]);
    row.namingPattern = cells[11].empty() ? defaults.namingPattern : cells[11];
    row.folderPattern = cells[12].empty() ? defaults.folderPattern : cells[12];
    row.notes = cells[13];
    row.sourceURL = cells[14];
    row.lastVerified = cells[15];
    return row;
}

bool SpecRow::isStale(Support::TimePoint now, int days) const {
    const auto midnight = Support::localMidnight(lastVerified);
    if (!midnight) return true;
    // In seconds as doubles: the two times may lie further apart than the clock's count reaches.
    const auto seconds = [](Support::TimePoint time) {
        return std::chrono::duration<double>(time.time_since_epoch()).count();
    };
    const double elapsed = seconds(now) - seconds(*midnight);
    // With 90 days the limit is 7776000 s: exactly that much is not yet stale, one second more is.
    // A day in the future gives a negative span and is not stale.
    return elapsed > static_cast<double>(days) * 86400.0;
}

nlohmann::json SpecRow::toJSON() const {
    return Support::RecordCoder::write(*this, {Support::KeyStyle::camelCase});
}

SpecRow SpecRow::fromJSON(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<SpecRow>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        // Callers handle DocumentError alone: a missing key keeps its own kind, and every other
        // coding error counts as a wrong type.
        throw DocumentError(error.kind() == Support::CodingError::Kind::missing ? DocumentError::Kind::missingKey
                                                                                 : DocumentError::Kind::wrongType,
                            "cannot read the Spec Sheet row: " + error.description());
    }
}

} // namespace TessalyCore
