#pragma once

#include "support/files/FileDescriptor.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Support {

/// A folder of this user's own state, where what only this user on this machine may write is
/// kept. It is found by its path at each use and from then on used only through the descriptor
/// open() gives, so that a level exchanged for a link, or for another user's folder, after the
/// check carries nothing elsewhere. A value: copies name the same folder. Reads the environment:
/// any thread, as long as nobody sets it.
class StateFolder {
public:
    /// The folder `levels` below `base`. The base (the home, say) is reached through a link only
    /// where no one but root or this user can have put that link; each level below it is one plain
    /// name, never a link.
    StateFolder(std::filesystem::path base, std::vector<std::string> levels);

    /// The name of this system's folder in the user's state (ofUser's `app`): the delivery
    /// ledger, the mutes notes, the staging, the exports and the instance socket all live in it.
    static constexpr const char* appName = "Tessaly";

    /// The folder `app` of this user's state: in $XDG_STATE_HOME when it is an absolute path,
    /// else in "~/.local/state".
    static StateFolder ofUser(const std::string& app);
    /// The same with the value of XDG_STATE_HOME (none where unset) and the home folder given.
    static StateFolder ofUser(const std::string& app, const std::optional<std::string>& stateHome,
                              const std::filesystem::path& home);

    /// The folder `name` inside this one.
    StateFolder operator/(const std::string& name) const;

    /// Where it is, for words.
    std::filesystem::path path() const;

    /// Opens it, making each missing level (0700), and checks it: no level below the base is a
    /// link or another user's, and the folder itself is this user's own (ownFolderTrouble).
    /// Throws SupportError(io): "cannot use the folder '…': <why>".
    FileDescriptor open() const;

private:
    std::filesystem::path base_;
    std::vector<std::string> levels_;
};

} // namespace Support
