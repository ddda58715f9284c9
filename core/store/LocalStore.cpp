#include "core/store/LocalStore.hpp"

#include "support/files/HomePath.hpp"
#include "core/print/RecordError.hpp"
#include "core/store/StoreError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cstdlib>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

void writeAtomically(const fs::path& path, std::string_view bytes) {
    try {
        Support::writeFileAtomically(path, bytes);
    } catch (const Support::SupportError& error) {
        throw StoreError(StoreError::Kind::io, error.description());
    }
}

std::string encoded(const nlohmann::json& value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw StoreError(StoreError::Kind::encoding, error.what());
    }
}

std::optional<std::string> fileBytes(const fs::path& path) {
    try {
        return Support::readWholeFile(path);
    } catch (const Support::SupportError&) {
        return std::nullopt;
    }
}

// The id names a file inside "runs/": a slash or a dot-name would write (or, on load, read)
// somewhere else entirely.
void checkRunId(const std::string& id) {
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos ||
        id.find('\0') != std::string::npos)
        throw StoreError(StoreError::Kind::invalidId, fmt::format("cannot save a run with the id '{}'", id));
}

// Beside the run's own members, so a run file is still a run to every reader of runs.
constexpr const char* deliveriesKey = "deliveries";

constexpr const char* uploadsFile = "uploads.json";

std::string runFile(const std::string& runId) {
    return "runs/" + runId + ".json";
}

} // namespace

LocalStore::LocalStore(fs::path root) : root_(std::move(root)) {
    std::error_code ignored;
    fs::create_directories(root_, ignored);
}

LocalStore::LocalStore() : LocalStore(defaultRoot()) {}

fs::path LocalStore::defaultRoot() {
    if (const char* store = std::getenv("TESSALY_STORE"); store && *store) return store;
    // XDG asks to ignore a relative XDG_DATA_HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data) / "Tessaly";
    return fs::path(Support::HomePath::home()) / ".local" / "share" / "Tessaly";
}

void LocalStore::saveRun(const PrintRun& run) const {
    checkRunId(run.id);
    std::error_code error;
    fs::create_directories(root_ / "runs", error);
    if (error)
        throw StoreError(StoreError::Kind::io,
                         fmt::format("cannot create the folder 'runs': {}", error.message()));
    nlohmann::json json;
    try {
        json = run.toJSON();
    } catch (const RecordError& failure) {
        throw StoreError(StoreError::Kind::encoding, failure.description());
    }
    if (const auto earlier = readJSON(runFile(run.id));
        earlier && earlier->is_object() && earlier->contains(deliveriesKey))
        json[deliveriesKey] = (*earlier)[deliveriesKey];
    writeJSON(json, runFile(run.id));
}

struct LocalStore::RunFile {
    PrintRun run;
    nlohmann::json json;
};

std::optional<LocalStore::RunFile> LocalStore::readRunFile(const std::string& relativePath) const {
    auto json = readJSON(relativePath);
    if (!json) return std::nullopt;
    try {
        PrintRun run = PrintRun::fromJSON(*json);
        return RunFile{std::move(run), std::move(*json)};
    } catch (const RecordError&) {
        return std::nullopt;
    }
}

std::vector<LocalStore::RunFile> LocalStore::runFiles() const {
    std::vector<RunFile> files;
    std::error_code error;
    for (fs::directory_iterator it(root_ / "runs", error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (name.extension() != ".json") continue;
        if (auto file = readRunFile("runs/" + name.string())) files.push_back(std::move(*file));
    }
    return files;
}

std::vector<PrintRun> LocalStore::loadRuns() const {
    std::vector<PrintRun> runs;
    for (auto& file : runFiles())
        runs.push_back(std::move(file.run));
    std::stable_sort(runs.begin(), runs.end(),
                     [](const PrintRun& a, const PrintRun& b) { return a.startedAt > b.startedAt; });
    return runs;
}

void LocalStore::saveDelivery(const DeliveryRecord& record) const {
    checkRunId(record.runId);
    const std::string path = runFile(record.runId);
    auto file = readRunFile(path);
    if (!file)
        throw StoreError(StoreError::Kind::io,
                         fmt::format("cannot keep the delivery of run '{}': '{}' holds no run", record.runId, path));
    auto& deliveries = file->json[deliveriesKey];
    if (!deliveries.is_array()) deliveries = nlohmann::json::array();
    deliveries.push_back(record.toJSON());
    writeJSON(file->json, path);
}

std::vector<DeliveryRecord> LocalStore::loadDeliveries() const {
    std::vector<DeliveryRecord> records;
    for (const auto& file : runFiles()) {
        const auto found = file.json.find(deliveriesKey);
        if (found == file.json.end() || !found->is_array()) continue;
        for (const auto& each : *found) {
            try {
                records.push_back(DeliveryRecord::fromJSON(each));
            } catch (const RecordError&) {
            }
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const DeliveryRecord& a, const DeliveryRecord& b) {
        return a.deliveredAt > b.deliveredAt;
    });
    return records;
}

void LocalStore::keepUpload(const Upload& upload) const {
    auto kept = uploads();
    std::erase_if(kept, [&](const Upload& each) { return each.sha256 == upload.sha256 && each.origin == upload.origin; });
    kept.push_back(upload);
    nlohmann::json array = nlohmann::json::array();
    for (const auto& each : kept)
        array.push_back(Support::RecordCoder::write(each, {Support::KeyStyle::camelCase}));
    writeJSON(array, uploadsFile);
}

std::vector<LocalStore::Upload> LocalStore::uploads() const {
    std::vector<Upload> kept;
    const auto json = readJSON(uploadsFile);
    if (!json || !json->is_array()) return kept;
    for (const auto& each : *json) {
        try {
            kept.push_back(Support::RecordCoder::read<Upload>(each, {Support::KeyStyle::camelCase}));
        } catch (const Support::CodingError&) {
        }
    }
    return kept;
}

void LocalStore::removeInterruptedWrites() const {
    Support::removeInterruptedWrites(root_);
    std::error_code error;
    for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // A link may lead out of the store, into folders that are not ours to tidy.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) Support::removeInterruptedWrites(it->path());
    }
}

void LocalStore::writeJSON(const nlohmann::json& value, std::string_view relativePath) const {
    writeAtomically(root_ / relativePath, encoded(value));
}

std::optional<nlohmann::json> LocalStore::readJSON(std::string_view relativePath) const {
    const auto bytes = fileBytes(root_ / relativePath);
    if (!bytes) return std::nullopt;
    try {
        return Support::StrictJSON::parse(*bytes);
    } catch (const Support::SupportError&) {
        return std::nullopt;
    }
}

void LocalStore::writeText(std::string_view text, std::string_view relativePath) const {
    writeAtomically(root_ / relativePath, text);
}

std::optional<std::string> LocalStore::readText(std::string_view relativePath) const {
    const auto bytes = fileBytes(root_ / relativePath);
    if (!bytes) return std::nullopt;
    return Support::Text::repairedUTF8(*bytes);
}

} // namespace TessalyCore
