/*
 * Turns model values into the short lines and button titles the windows show. The functions are
 * static and keep no state here, building each text from their arguments. A value that is absent
 * becomes "?", a dash or a part left out, depending on the text. Run warnings are plain strings
 * whose leading sign marks them, so isWarning can tell them apart later without a flag beside
 * them.
 */
#include "Tessaly/app/faces/FaceText.hpp"

#include "Tessaly/model/ModelText.hpp"

#include "Tessaly/app/shell/NumberText.hpp"
#include "core/print/PrintRunner.hpp"
#include "support/text/Text.hpp"

#include <algorithm>

namespace TessalyApp {

namespace {

constexpr char dot[] = " · ";
// runWarnings writes these same two code points as literals. They must stay equal to this
// constant, or isWarning no longer recognises the lines.
constexpr char warningSign[] = "\u26A0\uFE0E";

// The separator is added once `text` holds something, so an empty first part leaves no leading
// dot. An empty part further on still brings its separator: a session with no name gives "48 k ·
// 24-bit", not " · 48 k · 24-bit".
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : dot) + part;
    return text;
}

std::string versionText(const std::optional<PTSLKit::PTSLVersion>& version) {
    return version ? version->description() : "?";
}

} // namespace

bool FaceText::isWarning(const std::string& line) {
    return line.starts_with(warningSign);
}

std::string FaceText::sessionFacts(const PTSLKit::PTSLClient::SessionFacts& session,
                                   const std::optional<PTSLKit::PTSLVersion>& version) {
    // Rate and bit depth are optional; an unknown one shows as "?" so that the parts keep their
    // places in the pill.
    std::string rate = "?";
    if (session.sampleRate) {
        const auto hertz = static_cast<std::int32_t>(*session.sampleRate);
        rate = std::to_string(hertz / 1000) + " k";
    }
    const std::string bits =
        session.bitDepth ? std::to_string(TessalyCore::PrintRunner::bits(*session.bitDepth)) + "-bit" : "?";
    return joined({session.name, rate, bits}) + " · PTSL " + versionText(version);
}

std::string FaceText::notConnected(const std::optional<std::string>& error) {
    if (!error) return "Pro Tools: not connected";
    return "Pro Tools: " + Support::Text::graphemePrefix(*error, 60);
}

std::string FaceText::statusLine(bool isConnected, const std::optional<PTSLKit::PTSLVersion>& version,
                                 const std::optional<PTSLKit::PTSLClient::SessionFacts>& session) {
    if (!isConnected) return "Pro Tools: not connected";
    return "Pro Tools · " + versionText(version) + dot + (session ? session->name : "no session");
}

std::string FaceText::rateText(std::int64_t sampleRate) {
    // The band is tested first because the whole-number division below would cut 44100 to "44".
    // Other rates do go through it: 96000 becomes "96" and 88200 becomes "88".
    if (sampleRate - 44000 >= 0 && sampleRate - 44000 <= 999) return "44.1";
    return std::to_string(sampleRate / 1000);
}

std::string FaceText::formatColumn(const TessalyCore::SpecRow& row) {
    return row.fileType + " " + rateText(row.sampleRate) + "k/" + std::to_string(row.bitDepth);
}

std::string FaceText::loudnessColumn(const TessalyCore::SpecRow& row) {
    if (!row.integratedLUFS) return "—";
    // A row without a tolerance is shown with 1.0, the same default specSummary uses, so the sheet
    // and the Spec line agree.
    return numberText("%.0f ± %.1f", *row.integratedLUFS, row.toleranceLU.value_or(1.0));
}

std::string FaceText::peakColumn(const TessalyCore::SpecRow& row) {
    // Headroom counts only for a row without a loudness target. With headroom -3 and no loudness
    // the column reads "≤ -3 (headroom)"; with a loudness of -14 as well, the headroom is passed
    // over and the true peak limit, if there is one, is shown.
    if (row.headroomDBTP && !row.integratedLUFS)
        return "≤ " + numberText("%.0f", *row.headroomDBTP) + " (headroom)";
    if (row.truePeakMaxDBTP) return numberText("≤ %.0f dBTP", *row.truePeakMaxDBTP);
    return "—";
}

std::string FaceText::specSummary(const TessalyCore::SpecRow& row, bool limiterOff, Support::TimePoint now) {
    std::vector<std::string> parts{row.target,
                                   rateText(row.sampleRate) + " k/" + std::to_string(row.bitDepth)};
    // Either a headroom line or the loudness and peak lines are shown, never both. With the
    // limiter off, a row of -14 LUFS and headroom -3 gives "headroom ≤ -3 dBTP" and its loudness
    // is left out; without a headroom value the number becomes "?". With the limiter on, the same
    // row gives "-14 LUFS ± 1.0", plus the true peak when it has one.
    if (limiterOff || (!row.integratedLUFS && row.headroomDBTP)) {
        parts.push_back("headroom ≤ " + (row.headroomDBTP ? numberText("%.0f", *row.headroomDBTP) : "?") +
                        " dBTP");
    } else {
        if (row.integratedLUFS)
            parts.push_back(
                numberText("%.0f LUFS ± %.1f", *row.integratedLUFS, row.toleranceLU.value_or(1.0)));
        if (row.truePeakMaxDBTP) parts.push_back(numberText("TP ≤ %.0f", *row.truePeakMaxDBTP));
    }
    // An empty lastVerified means there is no date to name, so the stale note says the row was
    // never checked.
    if (row.isStale(now, staleAfterDays))
        parts.push_back(row.lastVerified.empty() ? "verify — never checked"
                                                 : "verify — checked " + row.lastVerified);
    return joined(parts);
}

std::optional<std::string> FaceText::busWarning(const std::vector<std::string>& sources,
                                                const std::vector<std::string>& buses) {
    // An empty list means the session's buses are not known, not that it has none; without this
    // return the first source would be reported as missing.
    if (buses.empty()) return std::nullopt;
    for (const auto& source : sources)
        if (std::find(buses.begin(), buses.end(), source) == buses.end())
            return "bus " + source + " is not in the session";
    return std::nullopt;
}

std::string FaceText::planSummary(const TessalyCore::SessionPlan& plan) {
    auto text = std::to_string(plan.tracks.size()) + " tracks · " + std::to_string(plan.folders.size()) +
                " folders · " + std::to_string(plan.vcas.size()) + " VCA · " +
                std::to_string(plan.markers.size()) + " markers";
    if (!plan.unsorted.empty()) text += " · " + std::to_string(plan.unsorted.size()) + " unsorted";
    return text;
}

std::optional<std::string> FaceText::stemFormat(const TessalyCore::StemFile& stem) {
    if (!stem.format) return std::nullopt;
    return std::to_string(stem.format->sampleRate) + " · " + std::to_string(stem.format->bitDepth) +
           "-bit · " + std::to_string(stem.format->channels) + "ch";
}

std::string FaceText::time(const std::string& internetDateTime) {
    // "2026-03-14T09:26:53Z" → "2026-03-14 09:26 UTC"; anything else as it is.
    if (internetDateTime.size() < 17 || internetDateTime[10] != 'T' || !internetDateTime.ends_with('Z'))
        return internetDateTime;
    return internetDateTime.substr(0, 10) + " " + internetDateTime.substr(11, 5) + " UTC";
}

std::string FaceText::runDetails(const TessalyCore::PrintRun& run) {
    const int passed = run.passed();
    // Receipts that did not pass and versions that failed before their receipt are added up: 3
    // receipts with 2 passed and 1 failure give 3 - 2 + 1 = 2 failed. A cancelled version is among
    // the failures, so it is counted here as well as setting the cancelled mark. The sum relies on
    // passed() not exceeding the number of receipts.
    const std::size_t failed = run.receipts.size() - static_cast<std::size_t>(passed) + run.failures.size();
    // Runs kept before the runner named a cancel "cancelled" carry the library's words.
    const bool cancelled = std::any_of(run.failures.begin(), run.failures.end(), [](const auto& failure) {
        return failure.second == "cancelled" || failure.second == "Operation canceled";
    });
    return time(run.startedAt) + " · " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed" +
           (cancelled ? " · cancelled" : "") + " · PTSL " + run.proToolsPTSL;
}

std::vector<std::string> FaceText::runWarnings(const TessalyCore::PrintRun& run) {
    // A solo is on for every print of a run as a rule: one line names the versions it was on for.
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> solos; // tracks, versions
    // Groups keep the order in which their track list first appears, which keeps the lines in
    // print order. If Master and Instrumental were both printed with Drum Kit soloed, they share
    // one group and one line.
    for (const auto& receipt : run.receipts) {
        if (!receipt.soloedInSession || receipt.soloedInSession->empty()) continue;
        // Track lists are compared whole, order included, so the same tracks listed in another
        // order form a group of their own.
        auto same = std::find_if(solos.begin(), solos.end(),
                                 [&](const auto& solo) { return solo.first == *receipt.soloedInSession; });
        // insert may move the vector's storage and make `same` invalid, so its returned iterator
        // replaces the old one before use.
        if (same == solos.end()) same = solos.insert(solos.end(), {*receipt.soloedInSession, {}});
        // A version with several receipts under the same solo is named once.
        if (std::find(same->second.begin(), same->second.end(), receipt.version) == same->second.end())
            same->second.push_back(receipt.version);
    }
    std::vector<std::string> lines;
    for (const auto& [tracks, versions] : solos)
        lines.push_back("\u26A0\uFE0E " + TessalyModel::ModelText::joined(versions) + ": " +
                        TessalyCore::PrintReceipt::soloedText(tracks));
    for (const auto& receipt : run.receipts)
        if (receipt.identicalPrint) lines.push_back("\u26A0\uFE0E " + receipt.version + ": " + *receipt.identicalPrint);
    // Said of the session, so once for the run.
    for (const auto& receipt : run.receipts)
        if (receipt.mixedSession) {
            // The first receipt that carries the note speaks for the run; later ones are not read,
            // even if their words differ.
            lines.push_back("\u26A0\uFE0E " + *receipt.mixedSession);
            break;
        }
    return lines;
}

std::string FaceText::deliveredLine(const TessalyCore::DeliveryRecord& record, int prints) {
    const auto counted = [](std::size_t n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    // Without a destination nothing left the run's folder, whatever the run printed.
    const std::size_t destinations = record.destinations.size();
    // A negative `prints` is raised to 0 before the cast, which would otherwise turn it into a
    // huge unsigned count.
    const std::size_t delivered = destinations == 0 ? 0 : static_cast<std::size_t>(std::max(prints, 0));
    std::string line = "delivered " + counted(delivered, "print") + " to " + counted(destinations, "destination");
    for (std::size_t i = 0; i < destinations; ++i)
        line += (i == 0 ? ": " : ", ") + record.destinations[i];
    if (!record.deliveredAt.empty()) line += " \u00B7 " + TessalyModel::ModelText::timeText(record.deliveredAt);
    // `failed` may be absent or present but empty; neither adds anything to the line.
    if (record.failed && !record.failed->empty())
        line += "; not delivered to " + TessalyModel::ModelText::joined(*record.failed);
    return line;
}

std::string FaceText::absentLine(const std::string& place) {
    return "not in " + place + " at start: a delivery there was interrupted";
}

std::string FaceText::unansweredLine(const std::string& place) {
    return "not known whether " + place + " holds it: a delivery there was interrupted, and at start it could not "
                                          "be reached";
}

std::string FaceText::keptLine(const std::string& place) {
    return "a delivery into " + place + " was interrupted and is neither finished nor taken back yet: Tessaly keeps "
                                        "its record";
}

std::string FaceText::forgottenLine(const std::string& place) {
    return "a delivery into " + place + " was interrupted, and Tessaly's record of it is forgotten: " + place +
           " is as that delivery left it";
}

std::string FaceText::recoveringLine(const std::string& place) {
    return "a delivery into " + place + " was interrupted: Tessaly is finishing it or taking it back";
}

std::string FaceText::replacedLine(const std::string& place, const TessalyCore::DeliveryRecord& by) {
    return "replaced in " + place + " by the delivery of " + TessalyModel::ModelText::timeText(by.deliveredAt);
}

std::string FaceText::printAgainTitle(double suggestedGainDB) {
    return numberText("How to print at %+.1f dB", suggestedGainDB);
}

std::string FaceText::printAgainMessage(const std::string& source, double suggestedGainDB,
                                        const std::string& version) {
    // Print buses are mostly named "… Bus" already; the word is added only where it is missing.
    const std::string bus = namesABus(source) ? source : source + " bus";
    // The gain is written with its sign, so 1.5 reads "+1.5". A source "Print Bus" gives "Set the
    // Print Bus trim to +1.5 dB", while "Master" gives "Set the Master bus trim to +1.5 dB".
    return "Set the " + bus + " trim to " + numberText("%+.1f", suggestedGainDB) +
           " dB in Pro Tools, then Run again for " + version + " (PTSL has no fader command at 2025.10).";
}

// Looks at each "bus" in the lowercased text and accepts one with no a-z or 0-9 directly before or
// after it. "Print Bus 2" and "bus_a" match; "Busy", "Bus2" and "Omnibus" do not. The tests for
// the start and the end of the text come before the neighbours are read, which keeps the indexes
// in range. The search resumes one character later, so a failed match does not hide a good one
// further on.
bool FaceText::namesABus(const std::string& source) {
    const std::string lower = Support::Text::lowercased(source);
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    for (auto at = lower.find("bus"); at != std::string::npos; at = lower.find("bus", at + 1)) {
        const bool starts = at == 0 || !isLetter(lower[at - 1]);
        const bool ends = at + 3 == lower.size() || !isLetter(lower[at + 3]);
        if (starts && ends) return true;
    }
    return false;
}

} // namespace TessalyApp
