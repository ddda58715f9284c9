/*
 * Keeps runs, deliveries, session builds and uploads as JSON files below one root folder. A run
 * has its own file in "runs/", and its deliveries live inside that file, so a run must be saved
 * before a delivery of it can be. A build has a file in "builds/" named by a digest of its
 * session, and uploads share one list. Loading skips what does not read, while the `unreadable`
 * and `problem` methods tell why. Adding to a file means reading it, changing the JSON and
 * replacing the file whole, and builds and uploads first set aside a copy of contents they cannot
 * use.
 */
#include "core/store/LocalStore.hpp"

#include "support/files/HomePath.hpp"
#include "core/print/RecordError.hpp"
#include "core/print/SHA256.hpp"
#include "core/store/StoreError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <variant>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// Turns the writer's error into a StoreError, so callers of the store meet one error type for a
// failed write.
void writeAtomically(const fs::path& path, std::string_view bytes) {
    try {
        Support::writeFileAtomically(path, bytes);
    } catch (const Support::SupportError& error) {
        throw StoreError(StoreError::Kind::io, error.description());
    }
}

// A record that cannot be written names the record and the store, whatever file holds it: the
// writer's own text names only the file ("cannot write 'r1.json': No space left on device").
void writeRecord(const fs::path& root, std::string_view relativePath, std::string_view bytes, std::string_view record) {
    try {
        Support::writeFileAtomically(root / relativePath, bytes);
    } catch (const Support::SupportError& error) {
        const std::string& text = error.description();
        // From "cannot write 'r1.json': No space left on device" the text after "': " is kept,
        // giving "cannot save the run 'r1' in the store '…': No space left on device". A text
        // without that mark is kept whole.
        const auto reason = text.find("': ");
        throw StoreError(StoreError::Kind::io,
                         fmt::format("cannot save {} in the store '{}': {}", record, root.string(),
                                     reason == std::string::npos ? text : text.substr(reason + 3)));
    }
}

// dump() throws on strings that are not valid UTF-8. Callers encode before they open the file for
// writing, so such a failure leaves the earlier file as it was.
std::string encoded(const nlohmann::json& value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw StoreError(StoreError::Kind::encoding, error.what());
    }
}

// The bytes of a regular file: a FIFO under a store file's name would hold the start of the
// app forever. Throws SupportError with Support's texts.
std::string regularFileBytes(const fs::path& path) {
    return Support::readRegularFile(path);
}

// A missing file and one that cannot be read look the same here; jsonProblem() and readRun() call
// regularFileBytes() themselves because they need the reason.
std::optional<std::string> fileBytes(const fs::path& path) {
    try {
        return regularFileBytes(path);
    } catch (const Support::SupportError&) {
        return std::nullopt;
    }
}

// The id names a file inside "runs/": a slash or a dot-name would write (or, on load, read)
// somewhere else entirely.
void checkRunId(const std::string& id) {
    // An empty id would give "runs/.json", whose extension is empty by the filesystem library's
    // rules, so runFiles() would pass over it. A NUL would end the path early when it reaches the
    // system.
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos ||
        id.find('\0') != std::string::npos)
        throw StoreError(StoreError::Kind::invalidId, fmt::format("cannot save a run with the id '{}'", id));
}

// Beside the run's own members, so a run file is still a run to every reader of runs.
constexpr const char* deliveriesKey = "deliveries";

// Joins the text without checking it: saveRun() and keepDelivery() call checkRunId() first.
std::string runFile(const std::string& runId) {
    return "runs/" + runId + ".json";
}

// A session's name and path are the DAW's and may hold anything: the file is named by their
// digest, and the build inside names them.
std::string buildFile(const std::string& session, const std::optional<std::string>& path) {
    std::string key = session;
    // The NUL ends the session name and "\1" marks a path that is present, so a session without a
    // path and one with an empty path get different files. Changing this key would leave existing
    // builds under names that loadBuild() no longer looks for.
    key += '\0';
    if (path) key += "\1" + *path;
    return "builds/" + sha256Hex(key) + ".json";
}

} // namespace

LocalStore::LocalStore(fs::path root) : root_(std::move(root)) {
    // A root that cannot be created does not throw here. Reads then find nothing, and the first
    // save reports the failure.
    std::error_code ignored;
    fs::create_directories(root_, ignored);
}

LocalStore::LocalStore() : LocalStore(defaultRoot()) {}

fs::path LocalStore::defaultRoot() {
    // TESSALY_STORE is used as it stands, even when relative; when it is unset or empty the next
    // choice applies.
    if (const char* store = std::getenv("TESSALY_STORE"); store && *store) return store;
    // XDG asks to ignore a relative XDG_DATA_HOME.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data) / "Tessaly";
    return fs::path(Support::HomePath::home()) / ".local" / "share" / "Tessaly";
}

// The id is checked before anything touches the disk, and the JSON is complete before the old file
// is replaced, so an earlier failure leaves the saved run unchanged.
void LocalStore::saveRun(const PrintRun& run) const {
    checkRunId(run.id);
    std::error_code error;
    // A folder that already exists is no error, so this can run on each save.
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
    // The run's own JSON comes from `run` alone, and the file is replaced whole. Without this
    // copy, saving a run again after a delivery would erase the deliveries recorded in it.
    if (const auto earlier = readJSON(runFile(run.id));
        earlier && earlier->is_object() && earlier->contains(deliveriesKey))
        json[deliveriesKey] = (*earlier)[deliveriesKey];
    writeRecord(root_, runFile(run.id), encoded(json), fmt::format("the run '{}'", run.id));
}

// The run as read, with the whole JSON it came from. keepDelivery() changes and writes back the
// JSON, so members that PrintRun does not read are kept too.
struct LocalStore::RunFile {
    PrintRun run;
    nlohmann::json json;
};

// Gives the run or the reason there is none. The two steps fail differently: bytes that cannot be
// read or parsed give Support's text, and valid JSON that is not a run gives "no run: …".
std::variant<LocalStore::RunFile, std::string> LocalStore::readRun(const std::string& relativePath) const {
    nlohmann::json json;
    try {
        json = Support::StrictJSON::parse(regularFileBytes(root_ / relativePath));
    } catch (const Support::SupportError& error) {
        return error.description();
    }
    try {
        PrintRun run = PrintRun::fromJSON(json);
        return RunFile{std::move(run), std::move(json)};
    } catch (const RecordError& error) {
        return "no run: " + error.description();
    }
}

std::optional<LocalStore::RunFile> LocalStore::readRunFile(const std::string& relativePath) const {
    auto read = readRun(relativePath);
    if (auto* file = std::get_if<RunFile>(&read)) return std::move(*file);
    return std::nullopt;
}

// Reads the run files in the order the folder lists them, which the system does not define, so
// callers sort. A missing folder sets `error` at once and gives an empty list. With `unreadable`
// null, files that do not read are passed over.
std::vector<LocalStore::RunFile> LocalStore::runFiles(std::vector<Unreadable>* unreadable) const {
    std::vector<RunFile> files;
    std::error_code error;
    for (fs::directory_iterator it(root_ / "runs", error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        // The extension is the part after the last dot, so a copy named "x.json.unreadable" or
        // "x.json.unreadable-2" is not taken for a run.
        if (name.extension() != ".json") continue;
        const std::string path = "runs/" + name.string();
        auto read = readRun(path);
        if (auto* file = std::get_if<RunFile>(&read))
            files.push_back(std::move(*file));
        else if (unreadable)
            unreadable->push_back({Support::Text::repairedUTF8(path), std::get<std::string>(read)});
    }
    return files;
}

std::vector<LocalStore::Unreadable> LocalStore::unreadableRuns() const {
    std::vector<Unreadable> unreadable;
    runFiles(&unreadable);
    std::sort(unreadable.begin(), unreadable.end(),
              [](const Unreadable& a, const Unreadable& b) { return a.file < b.file; });
    return unreadable;
}

// Gives nullopt both for a file that parses and for one that is not there, so a caller that must
// tell these apart reads the file as well.
std::optional<std::string> LocalStore::jsonProblem(std::string_view relativePath) const {
    std::string bytes;
    try {
        bytes = regularFileBytes(root_ / relativePath);
    } catch (const Support::SupportError& error) {
        std::error_code ignored;
        // symlink_status does not follow links, so a link to nowhere counts as present and is
        // reported instead of passing for a missing file.
        if (!fs::exists(fs::symlink_status(root_ / relativePath, ignored))) return std::nullopt;
        return error.description();
    }
    try {
        (void)Support::StrictJSON::parse(bytes);
    } catch (const Support::SupportError& error) {
        return error.description();
    }
    return std::nullopt;
}

std::string LocalStore::keepCopyAside(std::string_view relativePath) const {
    std::string bytes;
    try {
        bytes = regularFileBytes(root_ / relativePath);
    } catch (const Support::SupportError& error) {
        // Throwing matters to replaceBuild() and keepUpload(): they stop here, before they
        // overwrite a file whose bytes could not be kept.
        throw StoreError(StoreError::Kind::io, error.description());
    }
    return keepCopyAside(relativePath, bytes);
}

// Tries "x.unreadable", then "x.unreadable-2", "x.unreadable-3" and so on, and returns the name
// that holds the bytes.
std::string LocalStore::keepCopyAside(std::string_view relativePath, std::string_view bytes) const {
    for (int n = 1;; ++n) {
        std::string copy = std::string(relativePath) + ".unreadable";
        if (n > 1) copy.append("-").append(std::to_string(n));
        const auto kept = fileBytes(root_ / copy);
        // The same bytes set aside earlier are reused, so repeated attempts on one damaged file do
        // not pile up copies.
        if (kept && *kept == bytes) return copy;
        std::error_code ignored;
        // A name taken by other contents, or by something that cannot be read, is left alone and
        // the next number is tried.
        if (kept || fs::exists(fs::symlink_status(root_ / copy, ignored))) continue;
        writeAtomically(root_ / copy, bytes);
        return copy;
    }
}

std::vector<PrintRun> LocalStore::loadRuns() const {
    std::vector<PrintRun> runs;
    for (auto& file : runFiles())
        runs.push_back(std::move(file.run));
    // Newest first; runs that started at the same moment stay in folder order.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const PrintRun& a, const PrintRun& b) { return a.startedAt > b.startedAt; });
    return runs;
}

void LocalStore::saveDelivery(const DeliveryRecord& record) const {
    // A new delivery's id is a fresh UUID: no delivery recorded there has it.
    keepDelivery(record);
}

// Replaces the delivery with the same id or appends a new one, so keeping a record twice leaves
// one entry. It throws when the run's file is missing or does not read as a run, since a delivery
// has no file of its own.
void LocalStore::keepDelivery(const DeliveryRecord& record) const {
    checkRunId(record.runId);
    const std::string path = runFile(record.runId);
    auto file = readRunFile(path);
    if (!file)
        throw StoreError(StoreError::Kind::io,
                         fmt::format("cannot keep the delivery of run '{}': '{}' holds no run", record.runId, path));
    // The index operator adds a null member when the key is absent; the next line turns that, or
    // any other value that is not a list, into an empty list.
    auto& deliveries = file->json[deliveriesKey];
    if (!deliveries.is_array()) deliveries = nlohmann::json::array();
    const auto kept = std::find_if(deliveries.begin(), deliveries.end(), [&](const nlohmann::json& each) {
        // The type and key are tested first because entries may be any JSON; indexing a string by
        // key would throw.
        return each.is_object() && each.contains("id") && each["id"] == record.id;
    });
    if (kept != deliveries.end())
        *kept = record.toJSON();
    else
        deliveries.push_back(record.toJSON());
    writeRecord(root_, path, encoded(file->json),
                fmt::format("the delivery '{}' of the run '{}'", record.id, record.runId));
}

std::vector<DeliveryRecord> LocalStore::loadDeliveries() const {
    std::vector<DeliveryRecord> records;
    for (const auto& file : runFiles()) {
        const auto found = file.json.find(deliveriesKey);
        if (found == file.json.end() || !found->is_array()) continue;
        for (const auto& each : *found) {
            try {
                // An entry that does not read is left out of the result but stays in the file, and
                // the other deliveries of the run still load.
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

// Why the build file holds no build of its own session; nullopt when it does or is missing.
std::optional<std::string> LocalStore::buildProblem(const std::string& relativePath) const {
    if (auto problem = jsonProblem(relativePath)) return problem;
    const auto json = readJSON(relativePath);
    // jsonProblem() has already reported bytes that do not parse, so no JSON here means that there
    // is no file.
    if (!json) return std::nullopt;
    try {
        const SessionBuild build = SessionBuild::fromJSON(*json);
        // The name is worked out again from the session inside the file. A build file copied or
        // renamed under another digest is found this way, even though its JSON reads well.
        if (buildFile(build.session, build.sessionPath) != relativePath)
            return "the build of another session (\"" + Support::Text::repairedUTF8(build.session) + "\")";
    } catch (const RecordError& error) {
        return "no build: " + error.description();
    }
    return std::nullopt;
}

// followedBy() joins the new build to the one on disk. When that one is missing or does not load,
// the new build is written alone, and replaceBuild() sets aside any bytes it displaces.
void LocalStore::saveBuild(const SessionBuild& build) const {
    const auto kept = loadBuild(build.session, build.sessionPath);
    replaceBuild(kept ? kept->followedBy(build) : build);
}

void LocalStore::replaceBuild(const SessionBuild& build) const {
    std::error_code error;
    fs::create_directories(root_ / "builds", error);
    if (error)
        throw StoreError(StoreError::Kind::io, fmt::format("cannot create the folder 'builds': {}", error.message()));
    // The order matters: the copy is made before the write, and if it fails the exception leaves
    // the old file in place.
    const std::string file = buildFile(build.session, build.sessionPath);
    // What the file held goes nowhere unseen: its bytes stay beside it.
    if (buildProblem(file)) keepCopyAside(file);
    writeRecord(root_, file, encoded(build.toJSON()),
                fmt::format("the build of the session '{}'", build.session));
}

// Unlike loadBuild(), which looks up one session, this walks the folder, so it also finds files
// that no session's digest leads to. Sorting gives a steady order whatever the folder's own.
std::vector<LocalStore::Unreadable> LocalStore::unreadableBuilds() const {
    std::vector<Unreadable> unreadable;
    std::error_code error;
    for (fs::directory_iterator it(root_ / "builds", error), end; !error && it != end; it.increment(error)) {
        const fs::path name = it->path().filename();
        if (name.extension() != ".json") continue;
        const std::string path = "builds/" + name.string();
        if (auto problem = buildProblem(path))
            unreadable.push_back({Support::Text::repairedUTF8(path), std::move(*problem)});
    }
    std::sort(unreadable.begin(), unreadable.end(),
              [](const Unreadable& a, const Unreadable& b) { return a.file < b.file; });
    return unreadable;
}

std::optional<std::string> LocalStore::uploadsProblem() const {
    if (auto problem = jsonProblem(uploadsFile)) return problem;
    const auto json = readJSON(uploadsFile);
    // The file can be valid JSON and still be no list, such as an object; keepUpload() would
    // otherwise replace it without a copy.
    if (json && !json->is_array()) return "not a list of uploads";
    return std::nullopt;
}

// Both the name and the path choose the file, so a session saved under another path is not found.
// Failure of any kind gives nullopt; buildProblem() gives the reason.
std::optional<SessionBuild> LocalStore::loadBuild(const std::string& session,
                                                  const std::optional<std::string>& path) const {
    const auto json = readJSON(buildFile(session, path));
    if (!json) return std::nullopt;
    try {
        SessionBuild build = SessionBuild::fromJSON(*json);
        // A digest shared by two sessions would hand one the other's folders.
        if (build.isOf(session, path)) return build;
    } catch (const RecordError&) {
    }
    return std::nullopt;
}

// Builds the list anew without an earlier entry of the same digest, origin and name, then adds the
// upload at the end. With A and B kept, keeping A again gives B, A.
void LocalStore::keepUpload(const Upload& upload) const {
    // A file that is no list keeps its bytes beside it before a new list takes its place.
    if (uploadsProblem()) keepCopyAside(uploadsFile);
    nlohmann::json array = nlohmann::json::array();
    if (const auto json = readJSON(uploadsFile); json && json->is_array())
        for (const auto& each : *json) {
            // An entry this version cannot read is written back as it was.
            try {
                const auto earlier = Support::RecordCoder::read<Upload>(each, {Support::KeyStyle::camelCase});
                // All three must match: the same bytes sent under another name or to another
                // origin remain a separate entry.
                if (earlier.sha256 == upload.sha256 && earlier.origin == upload.origin && earlier.name == upload.name)
                    continue;
            } catch (const Support::CodingError&) {
            }
            array.push_back(each);
        }
    array.push_back(Support::RecordCoder::write(upload, {Support::KeyStyle::camelCase}));
    // An upload without a name is called by its file id in the error text.
    writeRecord(root_, uploadsFile, encoded(array),
                fmt::format("the upload of '{}'", upload.name.empty() ? upload.fileId : upload.name));
}

// In file order, so the upload kept last comes last.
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

void LocalStore::writeJSON(const nlohmann::json& value, std::string_view relativePath) const {
    // The value is encoded before the writer is called, so one that cannot be encoded throws
    // without touching the file.
    writeAtomically(root_ / relativePath, encoded(value));
}

// Missing, unreadable and malformed files all give nullopt. Before overwriting on that answer,
// jsonProblem() can tell whether there was something to lose.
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

// The bytes unchanged, for callers that compare or copy a file exactly.
std::optional<std::string> LocalStore::readBytes(std::string_view relativePath) const {
    return fileBytes(root_ / relativePath);
}

std::optional<std::string> LocalStore::readText(std::string_view relativePath) const {
    const auto bytes = readBytes(relativePath);
    if (!bytes) return std::nullopt;
    // Invalid UTF-8 is repaired, so the text may differ from the file's bytes, and writing it back
    // would not restore them.
    return Support::Text::repairedUTF8(*bytes);
}

} // namespace TessalyCore
