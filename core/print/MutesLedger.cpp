/*
 * Keeps one note for each DAW session, listing the tracks a print has muted there, and lets
 * several writers share the folder of notes. A session's name and path are digested into a key
 * that names both its note and its turn file. Two locks work at different lengths: the folder lock
 * is held within a single call that changes notes, while a session's turn is returned to the
 * caller, who holds it across calls. A caller that acts on a note takes the turn first, then
 * reads, then keeps or forgets.
 */
#include "core/print/MutesLedger.hpp"

#include "core/print/SHA256.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/concurrency/CancellableSleep.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

using Support::StateRecords;

// Why a note that reads is not to be obeyed by this user on this machine for that session, or nothing.
std::optional<std::string> whyNotObeyed(const MutesLeft& note, const std::string& session,
                                        const std::optional<std::string>& path) {
    // The stamp is judged before the session, so a note from another machine or user is refused
    // for that reason even where its session differs too.
    if (auto why = StateRecords::notOurs(note)) return why;
    // A digest shared by two sessions would un-mute one session's tracks in the other.
    if (note.session != session || note.sessionPath != path)
        return fmt::format("it is of another session ('{}')", Support::Text::shown(note.session));
    return std::nullopt;
}

// The note kept under `key` in `folder`, none where none is. Throws SupportError(io) with why alone.
std::optional<MutesLeft> noteAt(const StateRecords& notes, const Support::FileDescriptor& folder,
                                const std::string& key) {
    // A missing note comes back as none, while a SupportError means something is there that could
    // not be used. forget() depends on the difference: it answers true to the first and false to
    // the second.
    const auto text = notes.read(folder, key);
    if (!text) return std::nullopt;
    return StateRecords::decoded(*text, [](const nlohmann::json& json) { return MutesLeft::fromJSON(json); });
}

// The words of a note of `session` kept as `file` that could not be kept or removed (`doing`).
Support::SupportError noteFailed(const char* doing, const fs::path& file, const std::string& session,
                                 const Support::SupportError& error) {
    return Support::SupportError(
        Support::SupportError::Kind::io,
        fmt::format("cannot {} the note '{}' of the tracks a print muted in the session '{}': {}", doing,
                    file.string(), Support::Text::shown(session), error.description()));
}

// The folder open and held by this writer alone until it is closed.
Support::FileDescriptor openHeld(const Support::StateFolder& folder) {
    // The lock lives as long as the returned descriptor, so a caller must keep it in a variable
    // until its last read or write in the folder. Dropped earlier, another writer could come in
    // between.
    Support::FileDescriptor open = folder.open();
    while (::flock(open.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            throw Support::SupportError(Support::SupportError::Kind::io,
                                        fmt::format("cannot take the folder '{}': {}", folder.path().string(),
                                                    std::strerror(errno)));
    return open;
}

} // namespace

MutesLedger::MutesLedger(Support::StateFolder folder) : notes_(std::move(folder), "note of one session") {}

MutesLedger MutesLedger::forUser() {
    return in(Support::StateFolder::ofUser(Support::StateFolder::appName));
}

// Takes the state folder and adds "mutes" itself, whereas the constructor takes the folder of the
// notes as it is.
MutesLedger MutesLedger::in(const Support::StateFolder& state) {
    return MutesLedger(state / "mutes");
}

std::string MutesLedger::keyOf(const std::string& session, const std::optional<std::string>& path) {
    std::string key = session;
    // The zero byte keeps name and path apart: "ab" with "c" and "a" with "bc" would otherwise
    // join to the same text. The \1 sets an empty path apart from an absent one, as "Song" gives
    // "Song\0" without a path and "Song\0\1" with an empty one. Changing any of this gives
    // existing notes other names, so they would no longer be found.
    key += '\0';
    if (path) key += "\1" + *path;
    return SHA256::hex(key).substr(0, 32);
}

MutesLedger::Found MutesLedger::read(const std::string& session, const std::optional<std::string>& path) const {
    const std::string key = keyOf(session, path);
    const fs::path file = notes_.fileOf(key);
    const auto notObeyed = [&](const std::string& why) {
        return Found{{},
                     fmt::format("the note '{}' of tracks a print muted in the session '{}' is not obeyed: {}, and "
                                 "Tessaly un-mutes only what this user's prints on this machine muted",
                                 file.string(), Support::Text::shown(session), why)};
    };
    // Declared outside the try because the read below still needs it; -1 stands for no descriptor
    // until the folder is open.
    Support::FileDescriptor folder(-1);
    try {
        folder = notes_.open();
    } catch (const Support::SupportError& error) {
        return notObeyed(fmt::format("it cannot be read ({})", error.description()));
    }
    MutesLeft note;
    try {
        auto found = noteAt(notes_, folder, key);
        if (!found) return {};
        note = std::move(*found);
    } catch (const Support::SupportError& error) {
        return notObeyed(error.description());
    }
    if (const auto why = whyNotObeyed(note, session, path)) return notObeyed(*why);
    // The whole note goes back with its tracks, since forget() needs it with its stamp to compare.
    return Found{note.tracks, std::nullopt, note};
}

// The write and the removal happen under the same folder lock that forget() takes, so a note
// cannot be replaced between forget()'s comparison and its removal.
void MutesLedger::keep(const MutesLeft& note) const {
    const std::string key = keyOf(note.session, note.sessionPath);
    try {
        const Support::FileDescriptor folder = openHeld(notes_.folder());
        if (note.tracks.empty())
            notes_.remove(folder, key);
        else
            notes_.write(folder, key, StateRecords::stamped(note).toJSON().dump());
    } catch (const Support::SupportError& error) {
        throw noteFailed("keep", notes_.fileOf(key), note.session, error);
    }
}

bool MutesLedger::forget(const MutesLeft& read) const {
    const std::string key = keyOf(read.session, read.sessionPath);
    try {
        const Support::FileDescriptor folder = openHeld(notes_.folder());
        // What is there now is compared whole: a note a print kept since holds its own mutes.
        std::optional<MutesLeft> now;
        try {
            now = noteAt(notes_, folder, key);
            if (!now) return true;
        } catch (const Support::SupportError&) {
            return false; // what is there is no note this writer read
        }
        // Every field counts, the stamp included. If [A, B] was read and a print has since kept
        // [A, B, C], the two differ and the note stays. A note built by hand without the stamp
        // would not match the stored one either.
        if (now != read) return false;
        notes_.remove(folder, key);
        return true;
    } catch (const Support::SupportError& error) {
        throw noteFailed("remove", notes_.fileOf(key), read.session, error);
    }
}

std::optional<MutesLedger::Turn> MutesLedger::turn(const std::string& session, const std::optional<std::string>& path,
                                                   bool wait) const {
    const std::string name = "." + keyOf(session, path) + ".turn";
    const auto failed = [&](const std::string& why) {
        return Support::SupportError(Support::SupportError::Kind::io,
                                     fmt::format("cannot take the turn '{}' of the note of the session '{}': {}",
                                                 (notes_.path() / name).string(), Support::Text::shown(session), why));
    };
    Support::FileDescriptor folder(-1);
    try {
        folder = notes_.open();
    } catch (const Support::SupportError& error) {
        throw failed(error.description());
    }
    // The name is resolved within the folder already opened, and a link in its place is refused.
    // O_NONBLOCK keeps the open from waiting on a special file, which the check below then turns
    // down. O_CLOEXEC matters to the lock: a started program that inherited the descriptor would
    // keep the turn taken after this one dropped it.
    Support::FileDescriptor held(
        ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!held.valid()) throw failed(std::strerror(errno));
    struct stat facts {};
    if (::fstat(held.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) throw failed("it is no plain file");
    // Each call opens the file anew, so the lock also holds between threads of one process. For
    // the same reason a thread that holds the turn and asks again with `wait` would wait on itself
    // forever.
    while (::flock(held.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EWOULDBLOCK && !wait) return std::nullopt;
        if (errno != EINTR) throw failed(std::strerror(errno));
    }
    // Closing the descriptor ends the turn and the file stays. Were it removed, one writer could
    // hold the old file while another locked a new one of the same name.
    return Turn(std::move(held));
}

std::optional<MutesLedger::Turn> MutesLedger::turn(const std::string& session, const std::optional<std::string>& path,
                                                   std::stop_token stop, const std::function<void()>& waiting) const {
    if (auto taken = turn(session, path, false)) return taken;
    if (waiting) waiting();
    // A lock wait cannot be stopped: the turn is tried again after each short wait that can.
    constexpr auto between = std::chrono::milliseconds(100);
    // A turn freed 250 ms into the wait is taken at the try after about 300 ms. Waiters do not
    // queue, so another writer may get in between two tries.
    while (Support::sleepFor(between, stop))
        if (auto taken = turn(session, path, false)) return taken;
    return std::nullopt;
}

// Waits for the folder lock like any writer. On failure the leftovers simply stay for a later
// sweep.
void MutesLedger::sweep() const {
    try {
        // Under the writers' turn: a temporary found then is no live writer's.
        const Support::FileDescriptor folder = openHeld(notes_.folder());
        notes_.sweep(folder, [](const StateRecords::Unfinished&) { return StateRecords::nothingToHold(); });
    } catch (const Support::SupportError&) {
    }
}

std::optional<std::string> MutesLedger::notesIn(const fs::path& where) const {
    // The words in braces are passed on unfilled: earlierIn() puts in the folder, the count and
    // the singular or plural forms, so their names must stay those it knows.
    return notes_.earlierIn(
        where, "'{where}' holds {count} note{s} of tracks a print muted, as an earlier version of Tessaly kept them. "
               "{they} not read, and no track is un-muted from {them}: a note kept in a store or an output folder, "
               "which may be synced or shared, could have been written by anyone, so Tessaly now keeps its notes only "
               "in '{here}', which is yours alone. Where a print was cut short before this version, look at the "
               "session's mutes yourself; then remove '{where}'");
}

} // namespace TessalyCore
