#include "core/print/MutesLedger.hpp"

#include "core/print/SHA256.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/ids/MachineID.hpp"
#include "support/text/Text.hpp"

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

constexpr const char* noteSuffix = ".json";

bool isNoteName(const std::string& name) {
    return name.size() > std::strlen(noteSuffix) && name.ends_with(noteSuffix) && !name.starts_with(".");
}

// Why a note that reads is not to be obeyed by this user on this machine for that session, or nothing.
std::optional<std::string> whyNotObeyed(const MutesLeft& note, const std::string& session,
                                   const std::optional<std::string>& path) {
    if (!note.machine || !note.user)
        return std::string("it was kept by an earlier version of Tessaly, which did not say on which machine and by "
                           "whom");
    if (*note.machine != Support::MachineID::here())
        return fmt::format("it was written on another machine ({})", Support::Text::shown(*note.machine));
    if (*note.user != static_cast<std::int64_t>(::geteuid()))
        return fmt::format("it was written by another user (uid {})", *note.user);
    // A digest shared by two sessions would un-mute one session's tracks in the other.
    if (note.session != session || note.sessionPath != path)
        return fmt::format("it is of another session ('{}')", Support::Text::shown(note.session));
    return std::nullopt;
}

// The folder open and held by this writer alone until it is closed.
Support::FileDescriptor openHeld(const Support::StateFolder& folder) {
    Support::FileDescriptor open = folder.open();
    while (::flock(open.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            throw Support::SupportError(Support::SupportError::Kind::io,
                                        fmt::format("cannot take the folder '{}': {}", folder.path().string(),
                                                    std::strerror(errno)));
    return open;
}

} // namespace

MutesLedger::MutesLedger(Support::StateFolder folder) : folder_(std::move(folder)) {}

MutesLedger MutesLedger::forUser() {
    return in(Support::StateFolder::ofUser(Support::StateFolder::appName));
}

MutesLedger MutesLedger::in(const Support::StateFolder& state) {
    return MutesLedger(state / "mutes");
}

std::string MutesLedger::keyOf(const std::string& session, const std::optional<std::string>& path) {
    std::string key = session;
    key += '\0';
    if (path) key += "\1" + *path;
    return SHA256::hex(key).substr(0, 32);
}

MutesLedger::Found MutesLedger::read(const std::string& session, const std::optional<std::string>& path) const {
    const std::string name = keyOf(session, path) + noteSuffix;
    const fs::path file = folder_.path() / name;
    const auto notObeyed = [&](const std::string& why) {
        return Found{{},
                     fmt::format("the note '{}' of tracks a print muted in the session '{}' is not obeyed: {}, and "
                                 "Tessaly un-mutes only what this user's prints on this machine muted",
                                 file.string(), Support::Text::shown(session), why)};
    };
    std::string text;
    try {
        const Support::FileDescriptor folder = folder_.open();
        struct stat facts {};
        if (::fstatat(folder.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return {};
        text = Support::readFileAt(folder.get(), name, noteLimit);
    } catch (const Support::SupportError& error) {
        return notObeyed(fmt::format("it cannot be read ({})", error.description()));
    }
    MutesLeft note;
    try {
        note = MutesLeft::fromJSON(Support::StrictJSON::parse(text, 16));
    } catch (const std::exception& error) {
        return notObeyed(fmt::format("it does not read ({})", error.what()));
    }
    if (const auto why = whyNotObeyed(note, session, path)) return notObeyed(*why);
    return Found{note.tracks, std::nullopt, note};
}

void MutesLedger::keep(const MutesLeft& note) const {
    const std::string name = keyOf(note.session, note.sessionPath) + noteSuffix;
    try {
        const Support::FileDescriptor folder = openHeld(folder_);
        if (note.tracks.empty()) {
            if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)
                throw Support::SupportError(Support::SupportError::Kind::io, std::strerror(errno));
            ::fsync(folder.get());
            return;
        }
        MutesLeft stamped = note;
        stamped.machine = Support::MachineID::here();
        stamped.user = static_cast<std::int64_t>(::geteuid());
        Support::writeFileAt(folder.get(), name, stamped.toJSON().dump());
    } catch (const Support::SupportError& error) {
        throw Support::SupportError(
            Support::SupportError::Kind::io,
            fmt::format("cannot keep the note '{}' of the tracks a print muted in the session '{}': {}",
                        (folder_.path() / name).string(), Support::Text::shown(note.session), error.description()));
    }
}

bool MutesLedger::forget(const MutesLeft& read) const {
    const std::string name = keyOf(read.session, read.sessionPath) + noteSuffix;
    try {
        const Support::FileDescriptor folder = openHeld(folder_);
        struct stat facts {};
        if (::fstatat(folder.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return true;
        // What is there now is compared whole: a note a print kept since holds its own mutes.
        std::optional<MutesLeft> now;
        try {
            now = MutesLeft::fromJSON(Support::StrictJSON::parse(Support::readFileAt(folder.get(), name, noteLimit), 16));
        } catch (const std::exception&) {
        }
        if (now != read) return false;
        if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT)
            throw Support::SupportError(Support::SupportError::Kind::io, std::strerror(errno));
        ::fsync(folder.get());
        return true;
    } catch (const Support::SupportError& error) {
        throw Support::SupportError(
            Support::SupportError::Kind::io,
            fmt::format("cannot remove the note '{}' of the tracks a print muted in the session '{}': {}",
                        (folder_.path() / name).string(), Support::Text::shown(read.session), error.description()));
    }
}

std::optional<MutesLedger::Turn> MutesLedger::turn(const std::string& session, const std::optional<std::string>& path,
                                                   bool wait) const {
    const std::string name = "." + keyOf(session, path) + ".turn";
    const auto failed = [&](const std::string& why) {
        return Support::SupportError(Support::SupportError::Kind::io,
                                     fmt::format("cannot take the turn '{}' of the note of the session '{}': {}",
                                                 (folder_.path() / name).string(), Support::Text::shown(session), why));
    };
    Support::FileDescriptor folder(-1);
    try {
        folder = folder_.open();
    } catch (const Support::SupportError& error) {
        throw failed(error.description());
    }
    Support::FileDescriptor held(
        ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!held.valid()) throw failed(std::strerror(errno));
    struct stat facts {};
    if (::fstat(held.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) throw failed("it is no plain file");
    while (::flock(held.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EWOULDBLOCK && !wait) return std::nullopt;
        if (errno != EINTR) throw failed(std::strerror(errno));
    }
    return Turn(std::move(held));
}

void MutesLedger::sweep() const {
    try {
        // Under the writers' turn: a temporary found then is no live writer's.
        const Support::FileDescriptor folder = openHeld(folder_);
        for (const std::string& name : Support::FileDescriptor::namesIn(folder.get()))
            if (name.starts_with(".") && name.ends_with(std::string(noteSuffix) + ".writing"))
                ::unlinkat(folder.get(), name.c_str(), 0);
        ::fsync(folder.get());
    } catch (const Support::SupportError&) {
    }
}

std::optional<std::string> MutesLedger::notesIn(const fs::path& where) const {
    // Only counted: what they say could be anyone's.
    const Support::FileDescriptor fd(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    const auto names = Support::FileDescriptor::namesIn(fd.get());
    const auto count = std::count_if(names.begin(), names.end(), isNoteName);
    if (count == 0) return std::nullopt;
    return fmt::format(
        "'{}' holds {} note{} of tracks a print muted, as an earlier version of Tessaly kept them. {} not read, and "
        "no track is un-muted from {}: a note kept in a store or an output folder, which may be synced or shared, "
        "could have been written by anyone, so Tessaly now keeps its notes only in '{}', which is yours alone. "
        "Where a print was cut short before this version, look at the session's mutes yourself; then remove '{}'",
        where.string(), count, count == 1 ? "" : "s", count == 1 ? "It is" : "They are", count == 1 ? "it" : "them",
        folder_.path().string(), where.string());
}

} // namespace TessalyCore
