#pragma once

#include "core/print/PrintReceipt.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace TessalyCore {

/// A print read once and proven against its receipt as it is read: the bytes hashed are the bytes
/// copied or sent. Also the digests of files found in a destination, never through a link, a FIFO
/// or a device. Throws DeliveryError (missing, hashMismatch, fileSystem).
struct ProvenCopy {
    /// The last path component of a receipt's `file`, the only part that names a delivered copy
    /// (a hand-edited run file writes nowhere else); nullopt when it names no file.
    static std::optional<std::string> deliveredName(const std::string& file);

    /// Reads the print in chunks handed to `sink`, then proves what was read against the receipt.
    static void stream(const PrintReceipt& receipt, const std::function<void(std::string_view)>& sink);
    /// The print's bytes, read once, after proving them: the bytes to send.
    static std::string read(const PrintReceipt& receipt);
    /// A proven copy of the print as the new file `name` in the folder open as `folder`, the
    /// owner's alone until whole and synced, then of `mode` (less the file mask); nothing of it
    /// is left when it fails, which names `shown`.
    static void copy(const PrintReceipt& receipt, int folder, const std::string& name,
                     const std::filesystem::path& shown, unsigned mode = 0644);

    /// Writes `text` as the new file `name` (0644, synced) in `folder`: 0, or why not (nothing left).
    static int writeNew(int folder, const std::string& name, std::string_view text);

    /// The SHA-256 of the regular file `name` in the folder open as `folder`, and its bytes into
    /// `text` when given and they fit in `limit`; nullopt for anything else or a failed read.
    static std::optional<std::string> digestAt(int folder, const std::string& name, std::string* text = nullptr,
                                               std::size_t limit = 0);

    /// A file as a read found it: its device, inode, size, modification and change times. The same
    /// identity is no proof of the same bytes (a drive through FUSE keeps all of it over a save of
    /// the same size within the same second, or one that keeps the file's time): it only tells
    /// that a file did change.
    struct Identity {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
        bool operator==(const Identity&) const = default;
        static Identity of(const struct stat& facts);
    };
    /// What one read of a file found: its bytes' SHA-256, and its identity where the file was
    /// not changed while it was read.
    struct Read {
        std::string sha256;
        std::optional<Identity> identity{};
        bool operator==(const Read&) const = default;
    };
    /// digestAt() with the file's identity: nullopt where digestAt() gives none.
    static std::optional<Read> readAt(int folder, const std::string& name, std::string* text = nullptr,
                                      std::size_t limit = 0);
    /// The identity of the regular file `name` in `folder` now, never through a link; nullopt for
    /// anything else.
    static std::optional<Identity> identityAt(int folder, const std::string& name);
};

} // namespace TessalyCore
