#pragma once

#include "core/print/PrintReceipt.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

    /// While one lives, digestAt() keeps on this thread the digests it reads, by each file's
    /// identity (device, inode, size, modification and change times), for rememberedDigestAt().
    /// A delivery keeps one from the look at its place under its hold to its last move there.
    class Remembering {
    public:
        Remembering();
        ~Remembering();
        Remembering(const Remembering&) = delete;
        Remembering& operator=(const Remembering&) = delete;

    private:
        bool owns_ = false; ///< the outermost on its thread, which forgets what was kept
    };
    /// The digest digestAt() read of `name` while a Remembering lives, when the file is still the
    /// one it read (its identity unchanged: any write or rename since changes its change time);
    /// else read now. For a look that a proof reading the bytes follows: what the look saves is
    /// never all that stands between a file and its move.
    static std::optional<std::string> rememberedDigestAt(int folder, const std::string& name);
};

} // namespace TessalyCore
