#pragma once

#include "Tessaly/model/AppModel.hpp"

#include <string>
#include <vector>

namespace TessalyApp {

/// What one row of the Deliver face's History shows of a run, line by line, drawn by
/// HistoryDelegate: its title, details and folder, what its print warned of, and every delivery
/// of it (where it went, what the start found amiss at its places, what it finished first, where a
/// later Replace took its place, and its share link). Compares by value, so a change of the model
/// redraws only the rows whose lines changed. Pure: any thread.
struct HistoryRow {
    struct Line {
        /// How a line is drawn: its size, colour and whether it wraps (see HistoryDelegate).
        enum class Look {
            title,                ///< "Nightdrive · Singles", bold
            details,              ///< time, counts and PTSL, dimmed
            folder,               ///< the run's folder, faint, cut in its middle when too long
            warning,              ///< what the print warned of, orange
            delivered,            ///< a delivery that the start found in place, green
            absent,               ///< a delivery, or a place of it, that the start found amiss, orange
            notes,                ///< what the delivery found interrupted and finished first, dimmed
            replaced,             ///< where a later delivery replaced it, orange
            shareLink,            ///< the share link, with a Copy button
            shareLinkUnavailable, ///< a share link whose workspace the app does not hold, dimmed
        };
        Look look = Look::title;
        std::string text;
        std::string toolTip;    ///< the whole of what the line stands for; empty: none
        std::string deliveryId; ///< the delivery the line is about; empty for the run's own lines
        std::string place;      ///< the one place of that delivery the line is about, if any
        bool operator==(const Line&) const = default;
    };

    std::string runId;
    std::vector<Line> lines;
    bool operator==(const HistoryRow&) const = default;

    /// The History as `model` holds it now: a row per run of `runs`, in their order.
    static std::vector<HistoryRow> rowsOf(const TessalyModel::AppModel& model);
};

} // namespace TessalyApp
