#include "Tessaly/app/faces/HistoryRow.hpp"

#include "Tessaly/app/faces/FaceText.hpp"
#include "core/delivery/DeliveryReplacements.hpp"

#include <unordered_map>

namespace TessalyApp {

namespace {

using Look = HistoryRow::Line::Look;
using TessalyCore::DeliveryRecord;
using TessalyCore::DeliveryReplacements;

HistoryRow::Line historyLine(Look look, std::string text, std::string toolTip = {}, std::string deliveryId = {},
                      std::string place = {}) {
    return {look, std::move(text), std::move(toolTip), std::move(deliveryId), std::move(place)};
}

} // namespace

std::vector<HistoryRow> HistoryRow::rowsOf(const TessalyModel::AppModel& model) {
    const auto& records = model.deliveries.get();
    // Each run's deliveries, newest first as History keeps them, found once for every row.
    std::unordered_map<std::string, std::vector<const DeliveryRecord*>> byRun;
    for (const auto& record : records)
        byRun[record.runId].push_back(&record);
    std::unordered_map<std::string, std::vector<std::string>> absent, kept, unanswered, recovering, forgotten;
    for (const auto& each : model.absentDeliveries.get())
        (each.recordKept ? kept : each.unanswered ? unanswered : each.forgotten ? forgotten : absent)[each.deliveryId]
            .push_back(each.place);
    for (const auto& each : model.recoveringDeliveries.get())
        recovering[each.deliveryId].push_back(each.place);
    const DeliveryReplacements replacements(records);

    std::vector<HistoryRow> rows;
    rows.reserve(model.runs.get().size());
    for (const auto& run : model.runs.get()) {
        HistoryRow row{run.id, {}};
        auto& lines = row.lines;
        lines.push_back(historyLine(Look::title, run.session + " \u00B7 " + run.list));
        lines.push_back(historyLine(Look::details, FaceText::runDetails(run)));
        // The folder is cut in its middle at the row's width, whole in its tooltip.
        lines.push_back(historyLine(Look::folder, run.directory, run.directory));
        // What the print warned of stays with the run after the app is started again.
        for (const auto& text : FaceText::runWarnings(run))
            lines.push_back(historyLine(Look::warning, text));
        const auto found = byRun.find(run.id);
        if (found == byRun.end()) {
            rows.push_back(std::move(row));
            continue;
        }
        for (const DeliveryRecord* record : found->second) {
            // Green only where the start found nothing amiss: a place a cut-short delivery left
            // without this run's delivery is said instead.
            const auto& notThere = absent[record->id];
            const auto& stillKept = kept[record->id];
            const auto& silent = unanswered[record->id];
            const auto& underWay = recovering[record->id];
            const auto& left = forgotten[record->id];
            std::string paths;
            for (const auto& path : record->paths)
                paths += (paths.empty() ? "" : "\n") + path;
            lines.push_back(historyLine(notThere.empty() && stillKept.empty() && silent.empty() && underWay.empty() &&
                                                left.empty()
                                            ? Look::delivered
                                            : Look::absent,
                                 FaceText::deliveredLine(*record, run.passed()), paths, record->id));
            for (const auto& place : notThere)
                lines.push_back(historyLine(Look::absent, FaceText::absentLine(place), {}, record->id, place));
            for (const auto& place : stillKept)
                lines.push_back(historyLine(Look::absent, FaceText::keptLine(place), {}, record->id, place));
            for (const auto& place : silent)
                lines.push_back(historyLine(Look::absent, FaceText::unansweredLine(place), {}, record->id, place));
            for (const auto& place : underWay)
                lines.push_back(historyLine(Look::absent, FaceText::recoveringLine(place), {}, record->id, place));
            for (const auto& place : left)
                lines.push_back(historyLine(Look::absent, FaceText::forgottenLine(place), {}, record->id, place));
            // What the delivery found interrupted there and finished or took back first.
            if (!record->notes.empty()) lines.push_back(historyLine(Look::notes, record->notes, {}, record->id));
            for (const auto& [place, by] : replacements.of(*record))
                lines.push_back(historyLine(Look::replaced, FaceText::replacedLine(place, *by), {}, record->id, place));
            if (const auto link = model.shareLink(*record))
                lines.push_back(historyLine(Look::shareLink, *link, {}, record->id));
            else if (record->shareURL)
                // No Copy for a link whose workspace the app does not hold: it may lead nowhere.
                lines.push_back(
                    historyLine(Look::shareLinkUnavailable, TessalyModel::AppModel::shareLinkWithoutWorkspace, {}, record->id));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace TessalyApp
