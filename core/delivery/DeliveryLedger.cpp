#include "core/delivery/DeliveryLedger.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/print/SHA256.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/PrivateFolder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

// A record lists a run's files and the replaced run's: small. The cap keeps a damaged one cheap.
constexpr std::size_t recordLimit = 4u << 20;
constexpr const char* suffix = ".json";

// A record in a folder others may write in could be anyone's: none there is read.
std::optional<std::string> notOurs(const fs::path& folder) {
    const auto why = Support::ownFolderTrouble(folder);
    return why ? std::optional(fmt::format("the delivery records in '{}' are not read: {}", folder.string(), *why))
               : std::nullopt;
}

PlacementRecord readRecord(const fs::path& file) {
    std::string text;
    try {
        text = Support::readRegularFile(file);
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(error.description());
    }
    if (text.size() > recordLimit)
        throw DeliveryError::fileSystem(fmt::format("the delivery record '{}' is too large to be one", file.string()));
    try {
        return Support::RecordCoder::read<PlacementRecord>(Support::StrictJSON::parse(text, 16));
    } catch (const std::exception& error) {
        throw DeliveryError::fileSystem(
            fmt::format("the delivery record '{}' does not read: {}", file.string(), error.what()));
    }
}

} // namespace

DeliveryLedger::DeliveryLedger(fs::path folder, fs::path locks) : folder_(std::move(folder)), locks_(std::move(locks)) {}

std::string DeliveryLedger::keyOf(const std::string& place) {
    // The folders above the place resolved, the place itself by its name: it is never followed.
    const fs::path given = fs::path(place).lexically_normal();
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(given.parent_path(), error);
    if (error) resolved = given.parent_path();
    return SHA256::hex((resolved / given.filename()).string()).substr(0, 32);
}

fs::path DeliveryLedger::recordOf(const std::string& place) const {
    return folder_ / (keyOf(place) + suffix);
}

fs::path DeliveryLedger::locks() const {
    if (!locks_.empty()) return locks_;
    try {
        return Support::userTemporaryFolder() / "places";
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(error.description());
    }
}

DeliveryLedger::Hold DeliveryLedger::hold(const std::string& place) const {
    const fs::path folder = locks();
    try {
        Support::createPrivateFolders(folder.parent_path());
        Support::ensurePrivateFolder(folder);
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(error.description());
    }
    const fs::path file = folder / (keyOf(place) + ".lock");
    Hold held = std::make_unique<Support::FileDescriptor>(
        ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (held->valid() && ::flock(held->get(), LOCK_EX | LOCK_NB) == 0) return held;
    if (held->valid() && errno == EWOULDBLOCK) throw DeliveryError::underWay(place);
    throw DeliveryError::fileSystem(
        fmt::format("cannot deliver into '{}': cannot lock '{}': {}", place, file.string(), std::strerror(errno)));
}

bool DeliveryLedger::heldElsewhere(const std::string& place) const {
    try {
        const fs::path file = locks() / (keyOf(place) + ".lock");
        const Support::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) return false;
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
        ::flock(fd.get(), LOCK_UN);
    } catch (const DeliveryError&) {
    }
    return false;
}

void DeliveryLedger::write(const PlacementRecord& record) const {
    std::string why;
    try {
        Support::createPrivateFolders(folder_);
        if (const auto trouble = Support::ownFolderTrouble(folder_)) why = "'" + folder_.string() + "': " + *trouble;
        else Support::writeFileAtomically(recordOf(record.place), Support::RecordCoder::write(record).dump(), 0600);
    } catch (const std::exception& error) {
        why = error.what();
    }
    if (!why.empty())
        throw DeliveryError::fileSystem(
            fmt::format("cannot deliver into '{}': its record could not be kept: {}", record.place, why));
}

std::optional<PlacementRecord> DeliveryLedger::read(const std::string& place) const {
    const fs::path file = recordOf(place);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) return std::nullopt;
    if (const auto why = notOurs(folder_)) throw DeliveryError::fileSystem(*why);
    return readRecord(file);
}

void DeliveryLedger::remove(const std::string& place) const {
    if (::unlink(recordOf(place).c_str()) == 0) Support::syncFolder(folder_);
}

std::vector<DeliveryLedger::Entry> DeliveryLedger::all() const {
    if (auto why = notOurs(folder_)) return {Entry{folder_, std::nullopt, std::move(*why)}};
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const fs::path file = it->path();
        const std::string name = file.filename().string();
        if (!name.ends_with(suffix) || name.starts_with(".")) continue;
        Entry entry{file};
        try {
            entry.record = readRecord(file);
        } catch (const DeliveryError& failure) {
            entry.error = failure.description();
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.file < b.file; });
    return entries;
}

} // namespace TessalyCore
