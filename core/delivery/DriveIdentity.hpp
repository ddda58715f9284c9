#pragma once

#include "support/coding/Field.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace TessalyCore {

/// Which drive a folder is on, as a record keeps it and a later look tells it again. A drive is
/// told by what a copy does not share where the system gives it (its file system's UUID, a FAT,
/// exFAT or NTFS volume's serial), else by its file system's id, its mount's source or its device,
/// and by the folder it is mounted on. Never throws.
struct DriveIdentity {
    /// The drive a folder is on, as far as the system tells one apart: a drive unplugged leaves an
    /// empty mount folder on another, one plugged in again may come back under another device
    /// number, and a backup or mirror of it may be mounted on the same folder, of the same kind,
    /// even on the same device: only what a copy does not share tells the drive.
    struct Drive {
        std::string device{};     ///< "major:minor"
        std::string fileSystem{}; ///< the file system's kind, ':' and its id (empty where none can be told)
        std::string mount{};      ///< the folder it is mounted on; empty where that cannot be told
        /// The UUID its file system carries (a FAT, exFAT or NTFS volume's serial), which a mirror
        /// made file by file does not share; empty where the system tells none, and in a record
        /// of an earlier version.
        std::string volume{};
        /// For a drive told by none of the above (a FUSE or network share, whose device number
        /// the system gives anew at every mount): the kind and source of its mount as the mount
        /// table lists them ("fuse.sshfs me@host:/music"); empty otherwise, and in a record of an
        /// earlier version.
        std::string source{};
        bool operator==(const Drive&) const = default;
        static constexpr auto fields() {
            using Support::Field, Support::Presence;
            return std::tuple{Field{"device", &Drive::device}, Field{"fileSystem", &Drive::fileSystem, Presence::defaulted},
                              Field{"mount", &Drive::mount, Presence::defaulted},
                              Field{"volume", &Drive::volume, Presence::defaulted},
                              Field{"source", &Drive::source, Presence::defaulted}};
        }
    };

    /// The drive of the folder open as `folder`; nullopt where it cannot be told. Never throws.
    static std::optional<Drive> driveAt(int folder);
    /// What the system told of a folder's drive: its device, the id of its mount, and its file
    /// system's kind and id as statfs gives them (none where it did not answer).
    struct Told {
        unsigned major = 0, minor = 0;
        std::optional<std::uint64_t> mount{};
        std::optional<std::uint64_t> kind{};
        int id[2] = {0, 0};
    };
    /// Reads what a drive's mount source names (its volume's UUID, or its FAT, exFAT or NTFS serial).
    using Reader = std::function<std::string(const std::string& source)>;
    /// The drive `told` names, its mount found in `table` (the text of /proc/self/mountinfo), its
    /// volume read by `volume` and, where its file system gives no id, its serial by `serial`. A
    /// drive none of these tells (a FUSE or network share) is named by its mount's kind and source.
    static Drive driveFrom(const Told& told, std::string_view table, const Reader& volume, const Reader& serial);
    /// True when `now` is the drive `then` was: of its kind, on the same mount folder, with the
    /// same volume where `then` names one (whatever its device: a card mounted again comes back on
    /// another), else the same file system id (a FAT, exFAT or NTFS volume's serial where the
    /// system gives none), else the same mount source (a FUSE or network share, whose device
    /// number changes at every mount), else (a record of an earlier version) the same device. Two
    /// drives the system tells apart by none of these (a block copy of a drive shares its UUID)
    /// are one to it.
    static bool sameDrive(const Drive& then, const Drive& now);
    /// How the words name `drive`: by its volume, its file system's id, its mount's source or its
    /// device.
    static std::string named(const Drive& drive);
};

} // namespace TessalyCore
