#include "core/print/PrintReceipt.hpp"

#include "core/documents/KeloDocText.hpp"
#include "core/print/RecordError.hpp"
#include "core/print/RecordJSON.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <chrono>
#include <cmath>
#include <fmt/core.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <utility>

namespace TessalyCore {

using Support::StrictJSON;

namespace {

void dropNonFinite(std::optional<double>& figure) {
    if (figure && !std::isfinite(*figure)) figure.reset();
}

// A NaN true peak or loudness from a broken meter must not make the whole run unsaveable:
// the figure becomes absent, as if it could not be measured.
ZuzaridiZid::LoudnessMeasurement writableMeasurement(ZuzaridiZid::LoudnessMeasurement m) {
    for (auto* figure : {&m.integratedLUFS, &m.maxMomentaryLUFS, &m.maxShortTermLUFS, &m.loudnessRangeLU,
                         &m.truePeakDBTP, &m.samplePeakDBFS})
        dropNonFinite(*figure);
    RecordJSON::finiteNumber(m.sampleRate, "sampleRate");
    RecordJSON::finiteNumber(m.durationSeconds, "durationSeconds");
    RecordJSON::finiteNumber(m.leadingSilenceMs, "leadingSilenceMs");
    RecordJSON::finiteNumber(m.trailingSilenceMs, "trailingSilenceMs");
    return m;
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
            std::move(verdict)};
}

nlohmann::json PrintReceipt::toJSON() const {
    QCVerdict writableVerdict = verdict;
    dropNonFinite(writableVerdict.suggestedGainDB);
    return {{"version", version},
            {"file", file},
            {"path", path},
            {"source", source},
            {"mutes", mutes},
            {"specId", specId},
            {"measurement", writableMeasurement(measurement).toJSON()},
            {"wav", wav.toJSON()},
            {"sha256", sha256},
            {"bytes", bytes},
            {"proToolsPTSL", proToolsPTSL},
            {"session", session},
            {"printedAt", printedAt},
            {"bounceSeconds", RecordJSON::finiteNumber(bounceSeconds, "bounceSeconds")},
            {"verdict", writableVerdict.toJSON()}};
}

PrintReceipt PrintReceipt::fromJSON(const nlohmann::json& json) {
    try {
        PrintReceipt receipt;
        receipt.version = StrictJSON::requiredString(json, "version");
        receipt.file = StrictJSON::requiredString(json, "file");
        receipt.path = StrictJSON::requiredString(json, "path");
        receipt.source = StrictJSON::requiredString(json, "source");
        receipt.mutes = RecordJSON::stringList(json, "mutes");
        receipt.specId = StrictJSON::requiredString(json, "specId");
        receipt.measurement =
            ZuzaridiZid::LoudnessMeasurement::fromJSON(StrictJSON::member(json, "measurement"));
        receipt.wav = ZuzaridiZid::WAVFormat::fromJSON(StrictJSON::member(json, "wav"));
        receipt.sha256 = StrictJSON::requiredString(json, "sha256");
        receipt.bytes = StrictJSON::requiredInteger(json, "bytes");
        receipt.proToolsPTSL = StrictJSON::requiredString(json, "proToolsPTSL");
        receipt.session = StrictJSON::requiredString(json, "session");
        receipt.printedAt = StrictJSON::requiredString(json, "printedAt");
        receipt.bounceSeconds = StrictJSON::requiredNumber(json, "bounceSeconds");
        receipt.verdict = QCVerdict::fromJSON(StrictJSON::member(json, "verdict"));
        return receipt;
    } catch (const RecordError&) {
        throw;
    } catch (const std::exception& error) {
        // The nested values report through their own modules' errors.
        throw RecordError(RecordError::Kind::decoding, error.what());
    }
}

std::string PrintReceipt::jsonText() const {
    try {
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
    if (!verdict.reasons.empty()) text += " \u2014 " + fmt::format("{}", fmt::join(verdict.reasons, "; "));
    return text;
}

std::string PrintReceipt::receiptDocument() const {
    const std::string json = jsonText();
    return KeloDocText::frontmatter("Receipt \u2014 " + file, "receipt", {{"tags", "[tessaly, receipt]"}},
                                    std::chrono::system_clock::now()) +
           "\n# Receipt \u2014 " + file + "\n\n" + (verdict.pass ? "PASS" : "FAIL") + " \u00b7 " + summary() +
           "\n\n::data[format=json]\n" + json + "\n::\n";
}

} // namespace TessalyCore
