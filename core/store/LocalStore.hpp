#pragma once

#include "core/delivery/DeliveryRecord.hpp"
#include "core/print/PrintRun.hpp"
#include "core/session/SessionBuild.hpp"
#include "support/coding/Field.hpp"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// The folder where runs and other files outlive a launch. A plain value without cache or
/// lock: copies work on the same folder, every call goes to the disk, every write is atomic
/// (a reader, or a crash, sees the old file or the new one). Relative paths are appended to
/// the root as they are.
class LocalStore {
public:
    /// A store at `root`, which is created with its parents; a failure to create it is ignored
    /// (later writes report their own errors).
    explicit LocalStore(std::filesystem::path root);
    /// $TESSALY_STORE when set, else $XDG_DATA_HOME/Tessaly, else ~/.local/share/Tessaly.
    LocalStore();

    static std::filesystem::path defaultRoot();

    const std::filesystem::path& root() const { return root_; }

    /// Writes "runs/<id>.json", replacing an earlier file of the id but keeping the deliveries
    /// recorded in it. Throws StoreError: invalidId for an id holding "/" or NUL or equal to
    /// "", "." or ".."; io or encoding.
    void saveRun(const PrintRun& run) const;
    /// Every readable run of "runs/", newest `startedAt` first (plain text order, stable);
    /// unreadable or invalid files are skipped. Never throws.
    std::vector<PrintRun> loadRuns() const;

    /// Keeps the record in its run's file, under "deliveries" beside the run's own members,
    /// after the deliveries recorded there already. Throws StoreError: invalidId as saveRun;
    /// io when the run's file is missing or is no run, or cannot be written.
    void saveDelivery(const DeliveryRecord& record) const;
    /// Keeps `record` in its run's file in place of the delivery recorded there under its id, else
    /// after the others, as saveDelivery() does. Throws StoreError as saveDelivery() does.
    void keepDelivery(const DeliveryRecord& record) const;
    /// Every delivery recorded with a readable run, newest `deliveredAt` first (plain text
    /// order, stable); a record that does not read is skipped, and a run file without any (as
    /// files written before deliveries were kept) holds none. Never throws.
    std::vector<DeliveryRecord> loadDeliveries() const;

    /// Keeps what a build made in its session, after what earlier builds into the same session
    /// (same name and path) made (SessionBuild::followedBy), in one file per session under
    /// "builds/". A kept file that does not read as that session's build gets a copy of its bytes
    /// beside it first (keepCopyAside) and is then replaced; when no copy can be made it stays
    /// and nothing is written. Throws StoreError: io or encoding.
    void saveBuild(const SessionBuild& build) const;
    /// Keeps `build` as all that is known of its session's builds, in place of what was kept: a
    /// record from which tracks gone from the session were taken out. Same file, copy-aside
    /// rule and errors as saveBuild.
    void replaceBuild(const SessionBuild& build) const;
    /// What the builds kept for the session of that name and path made; nullopt when none is
    /// kept or its file does not read as one. Never throws.
    std::optional<SessionBuild> loadBuild(const std::string& session, const std::optional<std::string>& path) const;
    /// A file of the store that is there but does not read as what it should hold.
    struct Unreadable {
        std::string file; ///< relative to the root: "runs/r1.json"
        std::string why;  ///< "invalid JSON: …", "no run: …", or the file system's text
        bool operator==(const Unreadable&) const = default;
    };
    /// The files of "runs/" ending in ".json" that loadRuns() passes over because they hold no
    /// run, in name order. They are left as they are. Never throws.
    std::vector<Unreadable> unreadableRuns() const;
    /// The files of "builds/" ending in ".json" that hold no build of the session their name
    /// is made from, in name order. Never throws.
    std::vector<Unreadable> unreadableBuilds() const;
    /// Why "uploads.json" does not read as a list of uploads, when it is there; nullopt when it
    /// does or is missing. Entries of the list that do not read are passed over and kept.
    std::optional<std::string> uploadsProblem() const;
    /// The file of the uploads kept, relative to the root.
    static constexpr const char* uploadsFile = "uploads.json";
    /// Why the JSON file cannot be read, when it is there: nullopt when it reads or is missing.
    std::optional<std::string> jsonProblem(std::string_view relativePath) const;
    /// Keeps a copy of the file's bytes beside it, under "<name>.unreadable" (or
    /// "<name>.unreadable-2", … when that holds other bytes), so a later write of the file
    /// loses nothing; a copy that holds these bytes already is kept as it is. Returns the
    /// copy's name relative to the root. Throws StoreError (io).
    std::string keepCopyAside(std::string_view relativePath) const;
    /// keepCopyAside() of the bytes a reader took from the file, which is not opened again.
    std::string keepCopyAside(std::string_view relativePath, std::string_view bytes) const;
    /// A file this machine uploaded to a workspace, with the SHA-256 of the bytes it sent: the
    /// one proof that an upload still stored there holds a print's bytes.
    struct Upload {
        std::string sha256;
        std::string origin; ///< the workspace's web origin
        std::string fileId;
        std::string publicPath;
        /// The file name it was uploaded under; empty in uploads kept before names were.
        std::string name{};
        /// The stored file's size and creation time as the workspace answered the upload;
        /// absent in uploads kept before they were, which then prove nothing.
        std::optional<std::int64_t> sizeBytes{};
        std::optional<std::string> createdAt{};
        bool operator==(const Upload&) const = default;
        static constexpr auto fields() {
            using Support::Field, Support::Presence;
            return std::tuple{Field{"sha256", &Upload::sha256},
                              Field{"origin", &Upload::origin},
                              Field{"fileId", &Upload::fileId},
                              Field{"publicPath", &Upload::publicPath},
                              Field{"name", &Upload::name, Presence::defaulted},
                              Field{"sizeBytes", &Upload::sizeBytes},
                              Field{"createdAt", &Upload::createdAt}};
        }
    };
    /// Keeps the upload in "uploads.json", in place of an earlier one of the same bytes,
    /// workspace and name: the same bytes under another name are another upload. Entries that
    /// do not read stay as they are; a file that is no list gets a copy of its bytes beside it
    /// first (keepCopyAside) and is then replaced, or, when no copy can be made, stays and
    /// nothing is kept. Throws StoreError (io, encoding).
    void keepUpload(const Upload& upload) const;
    /// The uploads kept, oldest first; entries that do not read are skipped. Never throws.
    std::vector<Upload> uploads() const;

    /// Pretty JSON with sorted keys. Missing folders are not created. Throws StoreError.
    void writeJSON(const nlohmann::json& value, std::string_view relativePath) const;
    /// nullopt when the file is missing, unreadable or not JSON.
    std::optional<nlohmann::json> readJSON(std::string_view relativePath) const;
    /// UTF-8 text. Missing folders are not created. Throws StoreError.
    void writeText(std::string_view text, std::string_view relativePath) const;
    /// The file as UTF-8 (a document saved as Latin-1 by another program reads with U+FFFD
    /// where its bytes are not UTF-8); nullopt when the file is missing or unreadable.
    std::optional<std::string> readText(std::string_view relativePath) const;
    /// The file's bytes as they are, opened once; nullopt when the file is missing or unreadable.
    std::optional<std::string> readBytes(std::string_view relativePath) const;

private:
    struct RunFile;
    /// The file's run and its whole JSON; nullopt when it is missing or holds no run.
    std::optional<RunFile> readRunFile(const std::string& relativePath) const;
    /// Every "runs/*.json" file that holds a run, in listing order; those that hold none go to
    /// `unreadable` when it is given.
    std::vector<RunFile> runFiles(std::vector<Unreadable>* unreadable = nullptr) const;
    /// Why the file under "builds/" holds no build of its own session; nullopt when it does or
    /// is missing.
    std::optional<std::string> buildProblem(const std::string& relativePath) const;
    /// The file's run, or why it holds none (a missing file included).
    std::variant<RunFile, std::string> readRun(const std::string& relativePath) const;

    std::filesystem::path root_;
};

} // namespace TessalyCore
