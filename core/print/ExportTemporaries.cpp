#include "core/print/ExportTemporaries.hpp"

#include "support/errors/SupportError.hpp"
#include "support/files/TemporaryName.hpp"
#include "support/ids/MachineID.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TessalyCore {

namespace fs = std::filesystem;

namespace {

/// A record is a few hundred bytes; anything larger is not one of ours and is not read.
constexpr off_t recordCap = 64 * 1024;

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
    std::string machine;
    std::int64_t user = -1;
};

std::optional<Record> parse(const std::string& text) {
    try {
        const auto json = nlohmann::json::parse(text);
        Record record{json.at("folder").get<std::string>(), json.at("name").get<std::string>(),
                      json.at("notedAt").get<std::int64_t>(), json.at("machine").get<std::string>(),
                      json.at("user").get<std::int64_t>()};
        if (!record.directory.is_absolute() || !Support::TemporaryName::isOurs(record.name, "export"))
            return std::nullopt;
        return record;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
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

std::optional<std::string> readHeld(int fd) {
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid() || facts.st_size > recordCap)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(facts.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

} // namespace

ExportTemporaries::Noted::Noted(std::shared_ptr<Support::FileDescriptor> held, std::string file, fs::path directory,
                                std::string name, std::int64_t notedAt)
    : held_(std::move(held)), file_(std::move(file)), directory_(std::move(directory)), name_(std::move(name)),
      notedAt_(notedAt) {}

ExportTemporaries::ExportTemporaries(Support::StateFolder folder) : folder_(std::move(folder)) {}

ExportTemporaries ExportTemporaries::ofUser() {
    return ExportTemporaries(Support::StateFolder::ofUser(Support::StateFolder::appName) / "exports");
}

ExportTemporaries::Noted ExportTemporaries::note(const fs::path& directory, const std::string& name) const {
    const Support::FileDescriptor folder = [&] {
        try {
            return folder_.open();
        } catch (const Support::SupportError& error) {
            throw Support::SupportError(Support::SupportError::Kind::io,
                                        "cannot keep the record of an export: " + error.description());
        }
    }();
    const std::string file = name + ".json";
    // Whole and held before it has a name: a carry-out elsewhere never sees it torn or let go.
    // Where the drive makes no file without a name it is held from its making.
    int made = ::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const bool unnamed = made >= 0;
    if (!unnamed) made = ::openat(folder.get(), file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    auto held = std::make_shared<Support::FileDescriptor>(made);
    if (!held->valid()) cannot("write", folder_.path(), errno);
    const auto discard = [&](int error) {
        if (!unnamed) ::unlinkat(folder.get(), file.c_str(), 0);
        cannot("write", folder_.path(), error);
    };
    if (::flock(held->get(), LOCK_EX) != 0) discard(errno);
    const std::int64_t notedAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string text = nlohmann::json{{"folder", directory.string()},
                                            {"name", name},
                                            {"notedAt", notedAt},
                                            {"machine", Support::MachineID::here()},
                                            {"user", static_cast<std::int64_t>(::geteuid())}}
                                 .dump();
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
    return Noted(std::move(held), file, directory, name, notedAt);
}

void ExportTemporaries::settle(Noted noted) const {
    bool gone = false;
    removeExports({noted.directory_, noted.name_, noted.notedAt_, {}, {}}, gone);
    const Support::FileDescriptor folder = openIfOwn(folder_);
    if (folder.valid() && ::unlinkat(folder.get(), noted.file_.c_str(), 0) == 0) ::fsync(folder.get());
}

void ExportTemporaries::letGo(Noted noted) {
    noted.held_.reset();
}

std::vector<fs::path> ExportTemporaries::carryOut() const {
    std::vector<fs::path> removed;
    const Support::FileDescriptor folder = openIfOwn(folder_);
    if (!folder.valid()) return removed;
    const std::string here = Support::MachineID::here();
    for (const std::string& file : Support::FileDescriptor::namesIn(folder.get())) {
        if (!file.ends_with(".json")) continue;
        const Support::FileDescriptor held(
            ::openat(folder.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat facts {}, named {};
        // A record its run still holds is left to it; one that took another's place meanwhile is
        // looked at in the next carry-out.
        if (!held.valid() || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(held.get(), &facts) != 0 ||
            ::fstatat(folder.get(), file.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            facts.st_dev != named.st_dev || facts.st_ino != named.st_ino)
            continue;
        const std::optional<std::string> text = readHeld(held.get());
        if (!text) continue;
        const std::optional<Record> record = parse(*text);
        bool done = !record;
        if (record) {
            if (record->machine != here || record->user != static_cast<std::int64_t>(::geteuid())) continue;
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
