#pragma once

#include "support/coding/Field.hpp"
#include "support/time/TimeText.hpp"

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// One delivery target of the Spec Sheet: the file format a print must have, the loudness
/// it must reach and the peaks it must stay under, and how its files and folders are named.
/// Absent numbers mean the row sets no such limit. Compares by value over every field.
struct SpecRow {
    std::string id{};
    std::string target{};
    std::string kind{};              ///< "platform", "broadcast", "mastering", "label", "client", "sync", …
    std::string fileType = "WAV";    ///< "WAV", "AIFF" or "MP3"
    std::int64_t sampleRate = 48000; ///< Hz
    std::int64_t bitDepth = 24;
    std::int64_t channels = 2;
    std::optional<double> integratedLUFS{};  ///< target loudness, LUFS
    std::optional<double> toleranceLU{};     ///< allowed deviation from the target, LU
    std::optional<double> truePeakMaxDBTP{}; ///< true-peak ceiling, dBTP
    std::optional<double> headroomDBTP{};    ///< true-peak ceiling of a limiter-off print, dBTP
    std::string namingPattern = "{artist} - {title} - {version} - {rate}k{bits}";
    std::string folderPattern = "{client}/{artist}/{title}/{date}";
    std::string notes{};
    std::string sourceURL{};
    std::string lastVerified{}; ///< "yyyy-MM-dd" or empty
    /// The row's cells in columns of the document that are none of the sixteen, by header as
    /// written: kept so a save writes them back in their columns, never read for a check.
    /// Empty cells are not kept. Not part of the JSON form.
    std::map<std::string, std::string> otherCells{};

    bool operator==(const SpecRow&) const = default;

    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"id", &SpecRow::id},
                          Field{"target", &SpecRow::target},
                          Field{"kind", &SpecRow::kind},
                          Field{"fileType", &SpecRow::fileType},
                          Field{"sampleRate", &SpecRow::sampleRate},
                          Field{"bitDepth", &SpecRow::bitDepth},
                          Field{"channels", &SpecRow::channels},
                          Field{"integratedLUFS", &SpecRow::integratedLUFS},
                          Field{"toleranceLU", &SpecRow::toleranceLU},
                          Field{"truePeakMaxDBTP", &SpecRow::truePeakMaxDBTP},
                          Field{"headroomDBTP", &SpecRow::headroomDBTP},
                          Field{"namingPattern", &SpecRow::namingPattern},
                          Field{"folderPattern", &SpecRow::folderPattern},
                          Field{"notes", &SpecRow::notes},
                          Field{"sourceURL", &SpecRow::sourceURL},
                          Field{"lastVerified", &SpecRow::lastVerified}};
    }

    /// The sixteen column headers of a Spec Sheet table, in cell order.
    static const std::vector<std::string>& columns();

    /// The sixteen cell texts in column order. Numbers have no decimals when whole and one
    /// decimal otherwise ("-14", "-23.5"); absent or non-finite numbers are empty cells.
    std::vector<std::string> cells() const;

    /// A row from table cells taken by position; absent with fewer than sixteen cells or an
    /// empty id. Empty or unreadable cells take the defaults above; "nan" and "inf" read as
    /// absent numbers.
    static std::optional<SpecRow> fromCells(const std::vector<std::string>& cells);

    /// True when `lastVerified` is not a day, or more than `days` × 86400 s have passed
    /// between that day's local midnight and `now`.
    bool isStale(Support::TimePoint now, int days) const;

    /// A row for a limiter-off print for mastering: headroom present, no loudness target.
    bool isLimiterOff() const { return headroomDBTP.has_value() && !integratedLUFS.has_value(); }

    /// One object with the field names as keys; absent numbers are omitted.
    nlohmann::json toJSON() const;
    /// Every key but the four numbers is required (the numbers may be missing or null).
    /// Throws DocumentError naming the missing or mistyped key.
    static SpecRow fromJSON(const nlohmann::json& json);
};

} // namespace TessalyCore
