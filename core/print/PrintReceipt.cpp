/*
 * Builds the record of one printed file and turns it into JSON, short texts and a document that
 * can be shared. Encoding runs one way: jsonText() calls toJSON(), which writes the copy made by
 * writable(), so a number that is not finite is dropped or refused before it is encoded.
 * receiptDocument() takes forClient() first and builds both its JSON and its summary from that
 * copy. The member functions other than the static ones leave the receipt they are called on
 * unchanged.
 */
#include "core/print/PrintReceipt.hpp"

#include "core/documents/KeloDocText.hpp"
#include "core/print/RecordError.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/text/Text.hpp"

#include <chrono>
#include <cmath>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <utility>

namespace TessalyCore {

namespace {

void dropNonFinite(std::optional<double>& figure) {
    if (figure && !std::isfinite(*figure)) figure.reset();
}

// JSON has no spelling for NaN or an infinity.
void requireFinite(double value, std::string_view name) {
    // nlohmann::json dumps such a number as null and throws nothing, so only a check made
    // beforehand can give an error that names the member.
    if (!std::isfinite(value))
        throw RecordError(RecordError::Kind::encoding, fmt::format("'{}' is not a finite number", name));
}

std::vector<std::string> shownNames(const std::vector<std::string>& names) {
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const auto& name : names)
        shown.push_back(Support::Text::shown(name));
    return shown;
}

std::string oneDecimal(const std::optional<double>& value, std::string_view unit) {
    return value ? fmt::format("{:.1f}{}", *value, unit) : fmt::format("\u2014{}", unit);
}

} // namespace

PrintReceipt PrintReceipt::make(std::string version, std::string file, std::string path, std::string source,
                                std::vector<std::string> mutes, std::string specId,
                                ZuzaridiZid::LoudnessMeasurement measurement, ZuzaridiZid::WAVFormat wav,
                                std::string sha256, std::int64_t bytes, std::string proToolsPTSL,
                                std::string session, Support::TimePoint printedAt, double bounceSeconds,
                                QCVerdict verdict) {
    // The values are matched to the members by position, so this list must follow their order of
    // declaration. The three nullopt stand for the session's mutes, its solos and the identical
    // print; the three optional members declared after those are left to their own empty
    // initializers.
    return {std::move(version),
            std::move(file),
            std::move(path),
            std::move(source),
            std::move(mutes),
            std::move(specId),
            measurement,
            wav,
            std::move(sha256),
            bytes,
            std::move(proToolsPTSL),
            std::move(session),
            Support::internetDateTime(printedAt),
            bounceSeconds,
            std::move(verdict),
            std::nullopt,
            std::nullopt,
            std::nullopt};
}

PrintReceipt PrintReceipt::writable() const {
    // A NaN true peak or loudness from a broken meter must not make the whole run unsaveable:
    // the figure becomes absent, as if it could not be measured.
    PrintReceipt receipt = *this;
    // A reference into the copy, so the resets below reach what is returned and the caller's
    // receipt keeps its figures.
    auto& m = receipt.measurement;
    for (auto* figure : {&m.integratedLUFS, &m.maxMomentaryLUFS, &m.maxShortTermLUFS, &m.loudnessRangeLU,
                         &m.truePeakDBTP, &m.samplePeakDBFS})
        dropNonFinite(*figure);
    // These are plain doubles with no absent state to fall back on, so a NaN or an infinity here
    // ends the write with an error.
    requireFinite(m.sampleRate, "sampleRate");
    requireFinite(m.durationSeconds, "durationSeconds");
    requireFinite(m.leadingSilenceMs, "leadingSilenceMs");
    requireFinite(m.trailingSilenceMs, "trailingSilenceMs");
    requireFinite(receipt.bounceSeconds, "bounceSeconds");
    dropNonFinite(receipt.verdict.suggestedGainDB);
    return receipt;
}

nlohmann::json PrintReceipt::toJSON() const {
    return Support::RecordCoder::write(writable(), {Support::KeyStyle::camelCase});
}

PrintReceipt PrintReceipt::fromJSON(const nlohmann::json& json) {
    try {
        return Support::RecordCoder::read<PrintReceipt>(json, {Support::KeyStyle::camelCase});
    } catch (const Support::CodingError& error) {
        throw RecordError(RecordError::Kind::decoding, error.description());
    }
}

std::string PrintReceipt::jsonText() const {
    try {
        // dump() throws on a string that is not valid UTF-8, such as a file or track name in
        // another encoding. The RecordError that writable() throws is not caught here and keeps
        // its own words.
        return toJSON().dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw RecordError(RecordError::Kind::encoding, error.what());
    }
}

std::string PrintReceipt::summary() const {
    std::string text = oneDecimal(measurement.integratedLUFS, " LUFS") + " \u00b7 " +
                       oneDecimal(measurement.truePeakDBTP, " dBTP") + " \u00b7 " +
                       fmt::format("{} Hz/{}-bit", wav.sampleRate, wav.bitDepth) + " \u00b7 " +
                       fmt::format("{:.1f} s", measurement.durationSeconds);
    // The reasons can hold track names, so they are escaped; what stands before them is numbers
    // and fixed text.
    if (!verdict.reasons.empty())
        text += " \u2014 " + Support::Text::shown(fmt::format("{}", fmt::join(verdict.reasons, "; ")));
    return text;
}

std::string PrintReceipt::notes() const {
    std::vector<std::string> notes = verdict.reasons;
    // A list that is present but empty adds nothing; mutedText() would otherwise give its opening
    // words with no names after them.
    if (mutedInSession && !mutedInSession->empty()) notes.push_back(mutedText(*mutedInSession));
    if (soloedInSession && !soloedInSession->empty()) notes.push_back(soloedText(*soloedInSession));
    if (identicalPrint) notes.push_back(*identicalPrint);
    if (mixedSession) notes.push_back(*mixedSession);
    return Support::Text::shown(fmt::format("{}", fmt::join(notes, "; ")));
}

std::string PrintReceipt::mutedText(const std::vector<std::string>& tracks) {
    return fmt::format("also muted in the session: {}", fmt::join(shownNames(tracks), ", "));
}

std::string PrintReceipt::soloedText(const std::vector<std::string>& tracks) {
    return fmt::format("soloed in the session: {}", fmt::join(shownNames(tracks), ", "));
}

PrintReceipt PrintReceipt::forClient() const {
    // Meant to be applied once, to the engineer's own record. The first call removes
    // mixedSessionForClient, so a second would find none and put the general sentence in place of
    // the words that name the songs.
    PrintReceipt copy = *this;
    // A note kept before the client's words were may name the engineer's folders: what it says
    // is told without them.
    if (copy.mixedSession)
        copy.mixedSession = copy.mixedSessionForClient.value_or(
            "the session held the tracks of more than one song or take: every print sums them");
    copy.mixedSessionForClient.reset();
    return copy;
}

std::string PrintReceipt::soloedReason(const std::vector<std::string>& tracks) {
    std::string names;
    // The first name is tested before the last, so a single track gets no separator. With three, i
    // = 1 gives ", " and i = 2 gives " and ": "Drum Kit, Bass and Keys". Names go in unescaped,
    // since summary() and notes() escape the reasons they join.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        names += (i == 0 ? "" : i + 1 == tracks.size() ? " and " : ", ") + tracks[i];
    return fmt::format("printed with {} soloed: it holds {} alone", names,
                       tracks.size() == 1 ? "that track" : "those tracks");
}

std::string PrintReceipt::receiptDocument() const {
    const PrintReceipt shared = forClient();
    // Made first, so a receipt with no JSON form throws before any text is put together. dump()
    // writes a line break inside a string as an escape, so no value can put a closing "::" on a
    // line of its own.
    const std::string json = shared.jsonText();
    // The file name is the DAW's and the summary holds the session's track names: shown escaped,
    // neither can break a line or hold "::", so nothing above the data block can open a block of
    // its own or be read as its opening text.
    const auto shown = [](std::string_view text) { return KeloDocText::openingsEscaped(Support::Text::shown(text)); };
    return KeloDocText::frontmatter("Receipt \u2014 " + file, "receipt", {{"tags", "[tessaly, receipt]"}},
                                    std::chrono::system_clock::now()) +
           "\n# Receipt \u2014 " + shown(file) + "\n\n" + (verdict.pass ? "PASS" : "FAIL") + " \u00b7 " +
           shown(shared.summary()) + "\n\n::data[format=json]\n" + json + "\n::\n";
}

} // namespace TessalyCore
