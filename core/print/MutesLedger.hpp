#pragma once

#include "core/print/MutesLeft.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/StateFolder.hpp"
#include "support/files/StateRecords.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace TessalyCore {

/// The engineer's notes of the tracks print runs muted in a DAW session and have not un-muted
/// yet (MutesLeft), one a session, kept beside the records of deliveries in the user's state
/// folder: "mutes" of "$XDG_STATE_HOME/Tessaly", else "~/.local/state/Tessaly". The app and the
/// road read and write the same note whatever store or output folder each uses, so what a print
/// of either left muted is taken back by the app once the DAW answers again, where the app made
/// it, and is otherwise asked about before the next print of that session. Never kept in a store or an output folder, which may be synced or
/// shared: a note found there is named and never obeyed. A note names the machine and user
/// that wrote it; one from elsewhere, from an earlier version (no stamp), of another session or
/// larger than any note is named and never obeyed either. (Machines cloned from one image share
/// their machine id: each takes the other's notes for its own where they share the folder.)
/// The folder is checked as the user's own at each use (Support::StateFolder) and then used only
/// through its descriptor; its writers take turns on it, and a session's note has one writer at a
/// time (turn()). Any thread.
class MutesLedger {
public:
    /// This user's notes on this machine, the app's and the road's (Support::StateFolder::ofUser
    /// of StateFolder::appName). Reads nothing yet.
    static MutesLedger forUser();
    /// The notes kept in `state`, as forUser() keeps them in the user's: for a model given its
    /// environment and home.
    static MutesLedger in(const Support::StateFolder& state);
    /// Notes in `folder`, made 0700 where missing and checked as this user's own.
    explicit MutesLedger(Support::StateFolder folder);

    /// Where the notes are, for words.
    std::filesystem::path folder() const { return notes_.path(); }

    /// What the note of one session holds for a print of it.
    struct Found {
        std::vector<std::string> tracks{}; ///< to un-mute, where this user on this machine noted them
        std::optional<std::string> said{}; ///< why a note there is not obeyed, or cannot be read
        std::optional<MutesLeft> note{};   ///< the note as read, stamp included, where it is obeyed
        bool operator==(const Found&) const = default;
    };
    /// The note of the session of that name and path (as the DAW gives them). None and no words
    /// where no note is kept. Never throws.
    Found read(const std::string& session, const std::optional<std::string>& path) const;

    /// Keeps `note`, stamped with this machine and user, whole and synced in place of the
    /// session's note; a note without tracks removes it. Throws Support::SupportError(io) naming
    /// the session and why.
    void keep(const MutesLeft& note) const;

    /// Removes the note of `read`'s session only while it still holds `read` (as read() gave it,
    /// stamp included), so a note another writer kept since stays. True when it was removed, or
    /// none was there. Throws Support::SupportError(io) naming the session and why.
    bool forget(const MutesLeft& read) const;

    /// The turn of one writer of a session's note: held from the read of the note through the
    /// mutes it takes back to the note's removal, and by a print for its whole run, so what one
    /// writer reads is what it acts on. A lock on a file of the folder (".<key>.turn", never
    /// removed), released when the turn is dropped; it reaches across the app and the road of
    /// this user, and across threads.
    class Turn {
    public:
        explicit Turn(Support::FileDescriptor held) : held_(std::move(held)) {}

    private:
        Support::FileDescriptor held_;
    };
    /// Takes the turn of the session of that name and path: waits for the writer holding it
    /// where `wait`, else gives none while another holds it. Throws Support::SupportError(io)
    /// naming the session and why.
    std::optional<Turn> turn(const std::string& session, const std::optional<std::string>& path, bool wait) const;
    /// Takes the turn as turn() does, waiting for the writer holding it until `stop`, then none:
    /// `waiting` is called once, before the wait, where another writer holds it, so the wait is
    /// said. Throws Support::SupportError(io) naming the session and why.
    std::optional<Turn> turn(const std::string& session, const std::optional<std::string>& path,
                             std::stop_token stop, const std::function<void()>& waiting) const;

    /// Removes what a writer killed while writing a note left, so no temporary outlives a start.
    /// Never throws.
    void sweep() const;

    /// What to say of notes found in `where` (a store's or an output folder's "mutes", where an
    /// earlier version kept them): not read, where they are and why; nothing where none is.
    /// Reads no note. Never throws.
    std::optional<std::string> notesIn(const std::filesystem::path& where) const;

    /// The name a session's note goes by: the SHA-256 of its name and path.
    static std::string keyOf(const std::string& session, const std::optional<std::string>& path);

    /// The largest note read, in bytes: a note lists one session's tracks.
    static constexpr std::size_t noteLimit = Support::StateRecords::limit;

private:
    Support::StateRecords notes_;
};

} // namespace TessalyCore
