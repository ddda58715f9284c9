/*
 * Holds the result of one pass over a print list, encodes it as JSON and writes the delivery
 * document from it. The document is built from the copy portable() makes, so its table and its
 * JSON block tell of the same shortened paths and client wording. toJSON() passes each receipt
 * through PrintReceipt::writable(), which makes one receipt with a required number that is not
 * finite enough to fail the JSON of the whole run.
 */
#include "core/print/PrintRun.hpp"

#include "core/documents/KeloDocText.hpp"
#include "core/print/RecordError.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <utility>

namespace TessalyCore {

namespace {

std::string cell(const std::optional<double>& value) {
    return value ? fmt::format("{:.1f}", *value) : std::string("\u2014");
}

// Every text below but the JSON comes from the DAW, a stems folder or the workspace: shown
// escaped, none breaks a line and none holds "::", so none can open a block or be read as the
// data block's opening text, and the table's cells escape their bars and colons.
std::string documentOf(const PrintRun& run, const std::optional<std::string>& shareURL, const std::string& sentTo) {
    using Support::Text;
    const auto shown = [](std::string_view text) { return KeloDocText::openingsEscaped(Text::shown(text)); };
    const std::string session = shown(run.session);
    // The first 16 characters of an internet date-time end at the minutes: ten for the date, one
    // for the "T" and five for hours and minutes.
    const std::string title = "Delivery \u2014 " + run.session + " \u2014 " + Text::graphemePrefix(run.startedAt, 16);
    std::string text = KeloDocText::frontmatter(
        title, "delivery",
        {{"tags", "[tessaly, delivery, receipts]"}, {"session", KeloDocText::quoted(run.session)}, {"run", run.id}},
        std::chrono::system_clock::now());
    text += "\n# Delivery \u2014 " + session;
    text += "\n\nPrinted with Pro Tools (PTSL " + shown(run.proToolsPTSL) + ") from the print list **" +
            shown(run.list) + "** into " + KeloDocText::codeSpan(Text::shown(run.directory)) + ".";
    if (shareURL) text += " Shared at " + shown(*shareURL) + ".";
    if (!sentTo.empty()) text += " Sent to: " + shown(sentTo) + ".";
    text += "\n\n";
    // Each row below must give seven cells in this order. "FAIL" marks a print that was made but
    // failed its check, "FAILED" a version with a recorded failure. A version printed as several
    // files can have rows of both kinds, when one file was receipted and another dropped.
    KeloTable table{std::nullopt, {"Version", "File", "LUFS", "dBTP", "Format", "Verdict", "Notes"}, {}};
    for (const auto& r : run.receipts)
        table.rows.push_back({Text::shown(r.version), Text::shown(r.file), cell(r.measurement.integratedLUFS),
                              cell(r.measurement.truePeakDBTP), fmt::format("{}/{}", r.wav.sampleRate, r.wav.bitDepth),
                              r.verdict.pass ? "pass" : "FAIL", r.notes()});
    // std::map keeps the versions in ascending byte order.
    for (const auto& [version, reason] : run.failures)
        table.rows.push_back(
            {Text::shown(version), "\u2014", "\u2014", "\u2014", "\u2014", "FAILED", Text::shown(reason)});
    text += table.render();
    std::string json = "{}";
    try {
        // When this throws, the assignment does not happen and json keeps "{}", so the table still
        // goes out with a data block that parses.
        json = run.jsonText();
    } catch (const RecordError&) {
    }
    text += "\n::data[format=json]\n" + json + "\n::\n";
    return text;
}

} // namespace

PrintRun PrintRun::make(std::string id, std::string session, std::string list, std::string directory,
                        Support::TimePoint startedAt, std::string proToolsPTSL,
                        std::vector<PrintReceipt> receipts, std::map<std::string, std::string> failures,
                        std::vector<std::string> specIds) {
    // Matched to the members by position. The nullopt is finishedAt, which PrintRunner::run sets
    // once the versions are done.
    return {std::move(id),
            std::move(session),
            std::move(list),
            std::move(directory),
            Support::internetDateTime(startedAt),
            std::nullopt,
            std::move(proToolsPTSL),
            std::move(receipts),
            std::move(failures),
            std::move(specIds)};
}

// Counts prints, not versions: one printed as two files can add two. PrintRunner::run derives its
// failed count from this, so five receipts with three passed and one failure give 2 + 1 = 3.
int PrintRun::passed() const {
    return static_cast<int>(
        std::count_if(receipts.begin(), receipts.end(), [](const auto& r) { return r.verdict.pass; }));
}

nlohmann::json PrintRun::toJSON() const {
    PrintRun run = *this;
    // The loop variable must be a reference, or the cleaned receipts would be lost and the raw
    // ones written.
    for (auto& receipt : run.receipts)
        receipt = receipt.writable();
    return Support::RecordCoder::write(run, {Support::KeyStyle::camelCase});
}

PrintRun PrintRun::fromJSON(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<PrintRun>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        throw RecordError(RecordError::Kind::decoding, error.description());
    }
}

std::string PrintRun::jsonText() const {
    try {
        return toJSON().dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw RecordError(RecordError::Kind::encoding, error.what());
    }
}

PrintRun PrintRun::portable() const {
    namespace fs = std::filesystem;
    PrintRun copy = *this;
    // Taken from the run's own directory before the copy's is cut short, because the receipts'
    // paths below are compared with the full folder.
    const fs::path folder = fs::path(directory).lexically_normal();
    // A path ending in "/" has no filename, so its parent is used: "/a/Prints/" and "/a/Prints"
    // both give "Prints". The root and an empty path give no name and become ".".
    const std::string name = (folder.has_filename() ? folder : folder.parent_path()).filename().string();
    copy.directory = name.empty() ? "." : name;
    for (auto& receipt : copy.receipts) {
        receipt = receipt.forClient();
        // Works on the text of the paths alone, component by component, without touching the disk
        // or resolving links. Against "/a/Prints", "/a/Prints/Song.wav" gives "Song.wav", while
        // "/a/Prints-old/Song.wav" gives "../Prints-old/Song.wav" and so counts as outside.
        const fs::path inside = fs::path(receipt.path).lexically_normal().lexically_relative(folder);
        // The result is empty when the two cannot be related, as with one absolute and one
        // relative path. That test must come first, since an empty path has no first component to
        // read.
        const bool within = !inside.empty() && inside.is_relative() && *inside.begin() != "..";
        receipt.path = within ? inside.string() : fs::path(receipt.path).filename().string();
    }
    return copy;
}

std::string PrintRun::deliveryDocument(const std::optional<std::string>& shareURL,
                                       const std::string& sentTo) const {
    return documentOf(portable(), shareURL, sentTo);
}

} // namespace TessalyCore
