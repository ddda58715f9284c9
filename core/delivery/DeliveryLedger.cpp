#include "core/delivery/DeliveryLedger.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/print/SHA256.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/ids/MachineID.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

constexpr const char* suffix = ".json";
// What a record is written as before it is renamed over its name whole.
constexpr const char* unfinished = ".writing";
constexpr const char* folderWords =
    "Tessaly keeps its records of deliveries and its place locks only in a folder of your own (yours alone, mode "
    "0700, reached without a link): make it so, remove it so that Tessaly makes it afresh, or set XDG_STATE_HOME "
    "to a folder of your own";

bool isRecordName(const std::string& name) {
    return name.size() > std::strlen(suffix) && name.ends_with(suffix) && !name.starts_with(".");
}

// Why a record or an outcome note that reads is not this machine's and this user's, or nothing.
template <typename Stamped> std::optional<std::string> notOurs(const Stamped& stamped) {
    if (!stamped.machine || !stamped.user)
        return std::string("it was kept by an earlier version of Tessaly, which did not say on which machine and by "
                           "whom");
    if (*stamped.machine != DeliveryLedger::machine())
        return fmt::format("it was written on another machine ({})", *stamped.machine);
    if (*stamped.user != static_cast<std::int64_t>(::geteuid()))
        return fmt::format("it was written by another user (uid {})", *stamped.user);
    return std::nullopt;
}

// The name an outcome goes by: one a delivery, whose staging name is its own.
std::string outcomeName(const DeliveryOutcome& outcome) {
    return SHA256::hex(outcome.record.place + '\n' + outcome.record.runId + '\n' + outcome.record.staging)
               .substr(0, 32) +
           suffix;
}

} // namespace

DeliveryLedger::DeliveryLedger(Support::StateFolder records, Support::StateFolder locks, Support::StateFolder outcomes)
    : records_(std::move(records)), locks_(std::move(locks)), outcomes_(std::move(outcomes)),
      folder_(records_.path()) {}

DeliveryLedger::DeliveryLedger(fs::path folder, fs::path locks)
    : DeliveryLedger(Support::StateFolder(folder.parent_path(), {folder.filename().string()}),
                     locks.empty() ? Support::StateFolder(folder.parent_path(), {folder.filename().string(), "locks"})
                                   : Support::StateFolder(locks.parent_path(), {locks.filename().string()}),
                     Support::StateFolder(folder.parent_path(), {folder.filename().string(), "outcomes"})) {}

DeliveryLedger DeliveryLedger::forUser() {
    return in(Support::StateFolder::ofUser(Support::StateFolder::appName));
}

DeliveryLedger DeliveryLedger::in(const Support::StateFolder& state) {
    return DeliveryLedger(state / "placements", state / "locks", state / "outcomes");
}

const std::string& DeliveryLedger::machine() {
    return Support::MachineID::here();
}

std::string DeliveryLedger::keyOf(const std::string& place) {
    // The folders above the place resolved, the place itself by its name: it is never followed.
    const fs::path given = fs::path(place).lexically_normal();
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(given.parent_path(), error);
    if (error) resolved = given.parent_path();
    return SHA256::hex((resolved / given.filename()).string()).substr(0, 32);
}

Support::FileDescriptor DeliveryLedger::open(const Support::StateFolder& where, const std::string& doing) const {
    try {
        return where.open();
    } catch (const Support::SupportError& error) {
        throw DeliveryError::fileSystem(fmt::format("{}: {}. {}", doing, error.description(), folderWords));
    }
}

std::string DeliveryLedger::readWhole(int folder, const std::string& name, const fs::path& file,
                                      const std::string& what) {
    const Support::FileDescriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat facts {};
    if (!fd.valid() || ::fstat(fd.get(), &facts) != 0)
        throw DeliveryError::fileSystem(
            fmt::format("the {} '{}' cannot be read: {}", what, file.string(), std::strerror(errno)));
    if (!S_ISREG(facts.st_mode))
        throw DeliveryError::fileSystem(fmt::format("the {} '{}' is not a file", what, file.string()));
    // By its size alone: a damaged or planted record of gigabytes costs nothing to refuse.
    if (static_cast<std::size_t>(facts.st_size) > recordLimit)
        throw DeliveryError::fileSystem(fmt::format(
            "the {} '{}' is not read: it holds {} bytes, more than any record of one delivery ({})", what,
            file.string(), facts.st_size, recordLimit));
    std::string text(static_cast<std::size_t>(facts.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

PlacementRecord DeliveryLedger::readAt(int folder, const std::string& name) const {
    const fs::path file = folder_ / name;
    const std::string text = readWhole(folder, name, file, "delivery record");
    PlacementRecord record;
    try {
        record = Support::RecordCoder::read<PlacementRecord>(Support::StrictJSON::parse(text, 16));
    } catch (const std::exception& error) {
        throw DeliveryError::fileSystem(
            fmt::format("the delivery record '{}' does not read: {}", file.string(), error.what()));
    }
    if (const auto why = notOurs(record))
        throw DeliveryError::fileSystem(
            fmt::format("the delivery record '{}' of '{}' is not carried out: {}, and Tessaly carries out only the "
                        "records this user wrote on this machine",
                        file.string(), record.place, *why));
    return record;
}

DeliveryLedger::Hold DeliveryLedger::hold(const Key& key, const std::string& place) const {
    const auto locks = open(locks_, fmt::format("cannot deliver into '{}': its lock cannot be taken", place));
    const std::string name = key.name + ".lock";
    Hold held = std::make_shared<Support::FileDescriptor>(
        ::openat(locks.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (held->valid() && ::flock(held->get(), LOCK_EX | LOCK_NB) == 0) return held;
    if (held->valid() && errno == EWOULDBLOCK) throw DeliveryError::underWay(place);
    throw DeliveryError::fileSystem(fmt::format("cannot deliver into '{}': its lock '{}' cannot be taken: {}. {}",
                                                place, (locks_.path() / name).string(), std::strerror(errno),
                                                folderWords));
}

bool DeliveryLedger::heldElsewhere(const Key& key) const {
    try {
        const auto locks = locks_.open();
        const Support::FileDescriptor fd(
            ::openat(locks.get(), (key.name + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) return false;
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
        ::flock(fd.get(), LOCK_UN);
    } catch (const Support::SupportError&) {
    }
    return false;
}

void DeliveryLedger::writeWhole(const Support::FileDescriptor& folder, const std::string& name,
                                const std::string& text, const fs::path& file, const std::string& doing,
                                const std::string& held) {
    // Named by the key of the place whose holder writes it, so that a sweep tells one cut short.
    const std::string partial = "." + (held.empty() ? std::string() : held + ".") + name + unfinished;
    bool whole = false;
    {
        const Support::FileDescriptor out(
            ::openat(folder.get(), partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        std::size_t put = 0;
        while (out.valid() && put < text.size()) {
            const ssize_t n = ::write(out.get(), text.data() + put, text.size() - put);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            put += static_cast<std::size_t>(n);
        }
        whole = out.valid() && put == text.size() && ::fsync(out.get()) == 0;
    }
    if (!whole || ::renameat(folder.get(), partial.c_str(), folder.get(), name.c_str()) != 0 ||
        ::fsync(folder.get()) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), partial.c_str(), 0);
        throw DeliveryError::fileSystem(fmt::format("{}: '{}': {}", doing, file.string(), std::strerror(error)));
    }
}

void DeliveryLedger::write(const Key& key, const PlacementRecord& record) const {
    const std::string doing = fmt::format("cannot deliver into '{}': its record could not be kept", record.place);
    const auto folder = open(records_, doing);
    PlacementRecord stamped = record;
    stamped.machine = machine();
    stamped.user = static_cast<std::int64_t>(::geteuid());
    const std::string name = key.name + suffix;
    // Written beside its name and renamed over it whole. One writer a place: its delivery holds it.
    writeWhole(folder, name, Support::RecordCoder::write(stamped).dump(), folder_ / name, doing);
}

void DeliveryLedger::keep(const Key& key, const DeliveryOutcome& outcome) const {
    const std::string doing =
        fmt::format("what became of the delivery into '{}' could not be kept for History", outcome.record.place);
    const auto folder = open(outcomes_, doing);
    DeliveryOutcome stamped = outcome;
    stamped.machine = machine();
    stamped.user = static_cast<std::int64_t>(::geteuid());
    const std::string name = outcomeName(outcome);
    // One writer a note: the record's carrier, which holds its place.
    writeWhole(folder, name, Support::RecordCoder::write(stamped).dump(), outcomes_.path() / name, doing, key.name);
}

std::vector<DeliveryLedger::Note> DeliveryLedger::outcomes() const {
    std::vector<Note> notes;
    try {
        const auto folder = outcomes_.open();
        for (const std::string& name : Support::FileDescriptor::namesIn(folder.get())) {
            if (!isRecordName(name)) continue;
            Note note{outcomes_.path() / name};
            try {
                const std::string text = readWhole(folder.get(), name, note.file, "note of a delivery's outcome");
                auto outcome = Support::RecordCoder::read<DeliveryOutcome>(Support::StrictJSON::parse(text, 16));
                if (const auto why = notOurs(outcome))
                    note.error = fmt::format("the note '{}' of what became of a delivery into '{}' is not taken into "
                                             "History: {}",
                                             note.file.string(), outcome.record.place, *why);
                else
                    note.outcome = std::move(outcome);
            } catch (const DeliveryError& failure) {
                note.error = failure.description();
            } catch (const std::exception& failure) {
                note.error = fmt::format("the note '{}' of what became of a delivery does not read: {}",
                                         note.file.string(), failure.what());
            }
            notes.push_back(std::move(note));
        }
    } catch (const Support::SupportError&) {
        // No outcomes kept yet, or a folder that is not the user's own: nothing is taken from it.
    }
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.file < b.file; });
    return notes;
}

void DeliveryLedger::taken(const fs::path& file) const {
    try {
        const auto folder = outcomes_.open();
        if (::unlinkat(folder.get(), file.filename().c_str(), 0) == 0) ::fsync(folder.get());
    } catch (const Support::SupportError&) {
    }
}

std::optional<PlacementRecord> DeliveryLedger::read(const Key& key, const std::string& place) const {
    return readKept(key, place.empty() ? std::string("the records of deliveries are not read")
                                       : fmt::format("the record of a delivery into '{}' cannot be read", place));
}

std::optional<PlacementRecord> DeliveryLedger::readKept(const Key& key, const std::string& doing) const {
    const auto folder = open(records_, doing);
    const std::string name = key.name + suffix;
    struct stat facts {};
    if (::fstatat(folder.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return std::nullopt;
    return readAt(folder.get(), name);
}

void DeliveryLedger::remove(const Key& key) const {
    try {
        const auto folder = records_.open();
        if (::unlinkat(folder.get(), (key.name + suffix).c_str(), 0) == 0) ::fsync(folder.get());
    } catch (const Support::SupportError&) {
    }
}

std::vector<DeliveryLedger::Entry> DeliveryLedger::all() const {
    std::vector<Entry> entries;
    try {
        const auto folder = open(records_, "the records of deliveries are not read");
        for (const std::string& name : Support::FileDescriptor::namesIn(folder.get())) {
            if (!isRecordName(name)) continue;
            Entry entry{folder_ / name};
            entry.key.name = name.substr(0, name.size() - std::strlen(suffix));
            try {
                entry.record = readAt(folder.get(), name);
            } catch (const DeliveryError& failure) {
                entry.error = failure.description();
            }
            entries.push_back(std::move(entry));
        }
    } catch (const DeliveryError& failure) {
        return {Entry{folder_, std::nullopt, failure.description()}};
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.file < b.file; });
    return entries;
}

bool DeliveryLedger::spells(const std::string& recorded, const std::string& place) {
    // As the engineer or History names it, which may end in a separator; never resolved.
    const auto spelt = [](const std::string& path) {
        const fs::path normal = fs::path(path).lexically_normal();
        return normal.has_filename() ? normal : normal.parent_path();
    };
    return spelt(recorded) == spelt(place);
}

std::optional<DeliveryLedger::Entry> DeliveryLedger::find(const std::string& place) const {
    for (auto& entry : all())
        if (entry.record && spells(entry.record->place, place)) return std::move(entry);
    return std::nullopt;
}

void DeliveryLedger::removeUnfinished() const {
    // ".<key>.json.writing" beside the records, ".<key>.<note>.json.writing" beside the outcomes:
    // each by the key its writer holds, and removed only while no one does.
    const std::string ending = std::string(suffix) + unfinished;
    for (const Support::StateFolder* where : {&records_, &outcomes_}) {
        try {
            const auto folder = where->open();
            for (const std::string& name : Support::FileDescriptor::namesIn(folder.get())) {
                if (name.size() <= 1 + ending.size() || !name.starts_with(".") || !name.ends_with(ending)) continue;
                const std::string inner = name.substr(1, name.size() - 1 - ending.size());
                const std::size_t dot = inner.find('.');
                // A note an earlier version was writing names no key: it had no writer but that version.
                const bool keyed = where == &records_ || dot != std::string::npos;
                const Key key{where == &records_ ? inner : inner.substr(0, dot)};
                if (key.name.empty() || key.name.find('.') != std::string::npos) continue;
                try {
                    const Hold held = keyed ? hold(key, name) : Hold{};
                    if (::unlinkat(folder.get(), name.c_str(), 0) == 0) ::fsync(folder.get());
                } catch (const DeliveryError&) {
                    // A delivery there is writing it now.
                }
            }
        } catch (const Support::SupportError&) {
        }
    }
}

std::optional<std::string> DeliveryLedger::earlierRecords(const fs::path& where) const {
    // Only counted: what they say could be anyone's.
    const Support::FileDescriptor fd(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    const auto names = Support::FileDescriptor::namesIn(fd.get());
    const auto count = std::count_if(names.begin(), names.end(), isRecordName);
    if (count == 0) return std::nullopt;
    return fmt::format(
        "'{}' holds {} record{} of deliveries kept by an earlier version of Tessaly. {} not read, and nothing is "
        "finished or taken back from {}: a record kept in a store or an output folder, which may be synced or "
        "shared, could have been written by anyone, so Tessaly now reads its records only from '{}', which is "
        "yours alone. Where a delivery was cut short before this version, look at its place yourself; then remove "
        "'{}'",
        where.string(), count, count == 1 ? "" : "s", count == 1 ? "It is" : "They are", count == 1 ? "it" : "them",
        folder_.string(), where.string());
}

} // namespace TessalyCore
