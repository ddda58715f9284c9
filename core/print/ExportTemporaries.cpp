#include "core/print/ExportTemporaries.hpp"

#include "support/errors/SupportError.hpp"
#include "support/files/StateRecords.hpp"
#include "support/files/TemporaryName.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TessalyCore {

namespace fs = std::filesystem;

namespace {

using Support::StateRecords;

/// How much earlier than the record a file may seem to have changed: the clock of a file server
/// may run behind this machine's.
constexpr std::int64_t clockSlack = 120; // seconds

[[noreturn]] void cannot(const std::string& what, const fs::path& folder, int error) {
    throw Support::SupportError(Support::SupportError::Kind::io,
                                fmt::format("cannot {} the record of an export in '{}': {}", what, folder.string(),
                                            std::strerror(error)));
}

/// The records' folder, open, or an invalid descriptor where it cannot be used as this user's own.
Support::FileDescriptor openIfOwn(const Support::StateFolder& folder) {
    try {
        return folder.open();
    } catch (const Support::SupportError&) {
        return Support::FileDescriptor(-1);
    }
}

struct Record {
    fs::path directory;
    std::string name;
    std::int64_t notedAt = 0;
    std::optional<std::string> machine{};
    std::optional<std::int64_t> user{};

    nlohmann::json toJSON() const {
        return {{"folder", directory.string()}, {"name", name}, {"notedAt", notedAt}, {"machine", *machine},
                {"user", *user}};
    }
    /// Every field is required: a record without its stamp was cut short, never one an earlier
    /// version wrote.
    static Record fromJSON(const nlohmann::json& json) {
        Record record{json.at("folder").get<std::string>(), json.at("name").get<std::string>(),
                      json.at("notedAt").get<std::int64_t>(), json.at("machine").get<std::string>(),
                      json.at("user").get<std::int64_t>()};
        if (!record.directory.is_absolute()) throw std::invalid_argument("its folder is not a full path");
        if (!Support::TemporaryName::isOurs(record.name, "export"))
            throw std::invalid_argument("its name is none an export is given");
        return record;
    }
};

/// The records of exports, any above StateRecords::limit being no record at all.
StateRecords recordsIn(Support::StateFolder folder) {
    return StateRecords(std::move(folder), "record of one export");
}

/// Removes the exports of `record` found in its folder, each proven ours. `gone` tells that the
/// run folder is not there while the folder above it is.
std::vector<fs::path> removeExports(const Record& record, bool& gone) {
    std::vector<fs::path> removed;
    gone = false;
    const Support::FileDescriptor folder(
        ::open(record.directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        // "Cannot open" is not "gone": only a folder missing from a parent that opens is.
        if (errno == ENOENT) {
            const Support::FileDescriptor parent(
                ::open(record.directory.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            gone = parent.valid();
        }
        return removed;
    }
    for (const std::string& name : Support::FileDescriptor::namesIn(folder.get())) {
        if (!Support::TemporaryName::isExport(name, record.name)) continue;
        struct stat facts {};
        if (::fstatat(folder.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(facts.st_mode) ||
            facts.st_uid != ::geteuid() || facts.st_ctim.tv_sec + clockSlack < record.notedAt)
            continue;
        if (::unlinkat(folder.get(), name.c_str(), 0) == 0) removed.push_back(record.directory / name);
    }
    if (!removed.empty()) ::fsync(folder.get());
    return removed;
}

} // namespace

ExportTemporaries::Noted::Noted(std::shared_ptr<Support::FileDescriptor> held, fs::path directory, std::string name,
                                std::int64_t notedAt)
    : held_(std::move(held)), directory_(std::move(directory)), name_(std::move(name)), notedAt_(notedAt) {}

ExportTemporaries::ExportTemporaries(Support::StateFolder folder) : records_(recordsIn(std::move(folder))) {}

ExportTemporaries ExportTemporaries::ofUser() {
    return ExportTemporaries(Support::StateFolder::ofUser(Support::StateFolder::appName) / "exports");
}

ExportTemporaries::Noted ExportTemporaries::note(const fs::path& directory, const std::string& name) const {
    const Support::FileDescriptor folder = [&] {
        try {
            return records_.open();
        } catch (const Support::SupportError& error) {
            throw Support::SupportError(Support::SupportError::Kind::io,
                                        "cannot keep the record of an export: " + error.description());
        }
    }();
    const std::string file = StateRecords::nameOf(name);
    // Whole and held before it has a name: a carry-out elsewhere never sees it torn or let go.
    // Where the drive makes no file without a name it is held from its making. The record is its
    // run's lock as well, which is why it is not written through StateRecords::write, whose
    // writer holds nothing once the record has its name.
    int made = ::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const bool unnamed = made >= 0;
    if (!unnamed) made = ::openat(folder.get(), file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    auto held = std::make_shared<Support::FileDescriptor>(made);
    if (!held->valid()) cannot("write", records_.path(), errno);
    const auto discard = [&](int error) {
        if (!unnamed) ::unlinkat(folder.get(), file.c_str(), 0);
        cannot("write", records_.path(), error);
    };
    if (::flock(held->get(), LOCK_EX) != 0) discard(errno);
    const std::int64_t notedAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string text = StateRecords::stamped(Record{directory, name, notedAt}).toJSON().dump();
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(held->get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) discard(n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(held->get()) != 0) discard(errno);
    if (unnamed && ::linkat(AT_FDCWD, fmt::format("/proc/self/fd/{}", held->get()).c_str(), folder.get(), file.c_str(),
                            AT_SYMLINK_FOLLOW) != 0)
        discard(errno);
    if (::fsync(folder.get()) != 0) discard(errno);
    return Noted(std::move(held), directory, name, notedAt);
}

void ExportTemporaries::settle(Noted noted) const {
    bool gone = false;
    removeExports({noted.directory_, noted.name_, noted.notedAt_}, gone);
    const Support::FileDescriptor folder = openIfOwn(records_.folder());
    try {
        if (folder.valid()) records_.remove(folder, noted.name_);
    } catch (const Support::SupportError&) {
        // It stays for a carry-out, which removes it once its folder holds nothing of the export.
    }
}

void ExportTemporaries::letGo(Noted noted) {
    noted.held_.reset();
}

std::vector<fs::path> ExportTemporaries::carryOut() const {
    std::vector<fs::path> removed;
    const Support::FileDescriptor folder = openIfOwn(records_.folder());
    if (!folder.valid()) return removed;
    // A record's key is the hidden name it was noted for: StateRecords::keyOf takes no hidden name.
    const std::string ending = StateRecords::nameOf("");
    for (const std::string& file : Support::FileDescriptor::namesIn(folder.get())) {
        if (!file.ends_with(ending)) continue;
        const Support::FileDescriptor held(
            ::openat(folder.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat facts {}, named {};
        // A record its run still holds is left to it; one that took another's place meanwhile is
        // looked at in the next carry-out; one another user made in this folder is not read.
        if (!held.valid() || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(held.get(), &facts) != 0 ||
            ::fstatat(folder.get(), file.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            facts.st_dev != named.st_dev || facts.st_ino != named.st_ino || facts.st_uid != ::geteuid())
            continue;
        std::string text;
        try {
            text = records_.read(held);
        } catch (const Support::SupportError&) {
            continue; // no file, or larger than any record: not one of ours to remove
        }
        std::optional<Record> record;
        try {
            record = StateRecords::decoded(text, Record::fromJSON);
        } catch (const Support::SupportError&) {
            // It does not read: cut short before its export was asked for, and it goes.
        }
        bool done = !record;
        if (record) {
            if (StateRecords::notOurs(*record)) continue;
            bool gone = false;
            const std::vector<fs::path> exports = removeExports(*record, gone);
            removed.insert(removed.end(), exports.begin(), exports.end());
            done = gone || !exports.empty();
        }
        if (done && ::unlinkat(folder.get(), file.c_str(), 0) == 0) ::fsync(folder.get());
    }
    return removed;
}

} // namespace TessalyCore
