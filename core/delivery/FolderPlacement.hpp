#pragma once

#include "core/delivery/DeliveryManifest.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace TessalyCore {

/// Places a delivery's own files one by one into a folder that exists, beside whatever else is
/// there, from its staging folder inside that folder, as its manifest says. Others write in the
/// folder while this runs (people, sync clients, a collaborator in a shared folder), so each step
/// assumes anything may have changed since the last:
/// - the replaced "delivery.kelo" leaves first, and only when it is the very file judged;
/// - a new file takes a free name with a rename that never replaces; over a file of the replaced
///   delivery it is exchanged with it, and what came out must be the file judged (inode and
///   SHA-256), or it is exchanged back and the delivery stops saying so;
/// - the replaced delivery's other proven files leave the same checked way;
/// - the new "delivery.kelo" arrives last.
/// Every step looks at what is there before it acts, so the same steps finish a delivery stopped
/// at any point. Nothing that is not the delivery's own is moved, opened or entered. Relative to
/// directory descriptors; the caller holds the place's DeliveryLock. One thread.
class FolderPlacement {
public:
    /// The place open as `place` (at `shown`), and the staging folder named `stagingName` in it,
    /// open as `staging`.
    FolderPlacement(int place, std::filesystem::path shown, int staging, std::string stagingName);

    /// Carries out `manifest` from wherever a delivery left it; `recovering` proves the staged
    /// copies by their hashes too (a delivery stopped before). The staging folder goes when all
    /// is done. Throws DeliveryError: placeTaken when another delivery document came, fileSystem
    /// naming the file and reason when a step fails, a file is not the one judged or a staged
    /// copy is not whole (see cannotFinish()).
    void finish(const DeliveryManifest& manifest, bool recovering);

    /// True when the last finish() stopped where going on cannot help: a staged copy not whole,
    /// a file that is not the one judged in the way, another delivery document come meanwhile.
    bool cannotFinish() const { return cannotFinish_; }
    /// True once finish() has moved a file in or out of the place.
    bool touched() const { return touched_; }

    /// Takes away a staging folder whose copies are not whole: the new run's copies and the
    /// replaced delivery's proven files in it go, anything else in it goes back to the place.
    /// Never throws.
    void discard(const DeliveryManifest& manifest);

    /// A delivery interrupted in a place, finished (or, its copies not whole, discarded).
    struct Interrupted {
        std::string runId;
        bool finished = false; ///< false: its staged copies were not whole and went
        std::string line;      ///< what the engineer hears
    };
    /// Finishes every delivery interrupted in the folder open as `place` (at `shown`), its lock
    /// held by the caller: a staging folder of ours with a manifest goes forward, one without (a
    /// delivery stopped before it moved a file) goes whole. One that cannot be finished (see
    /// cannotFinish()) is discarded, the place told as it is. Throws DeliveryError::unfinished
    /// when a step fails (a full or failing drive): it stays for the next time.
    static std::vector<Interrupted> finishInterrupted(int place, const std::filesystem::path& shown);

    /// Renames the staging folder `staging` (named `stagingName` in the folder open as `parent`,
    /// and open as `stagingFd`) to `name` there, made shared as any new folder is, never over
    /// anything: false when a folder or file took the name meanwhile. Throws
    /// DeliveryError::fileSystem naming `shown`.
    static bool intoFreePlace(int parent, int stagingFd, const std::string& stagingName, const std::string& name,
                              const std::filesystem::path& shown);

    /// The kind of TemporaryName a staging folder inside a place has.
    static constexpr const char* stagingKind = "delivering";

private:
    int place_;
    std::filesystem::path shown_;
    int staging_;
    std::string stagingName_;
    bool cannotFinish_ = false;
    bool touched_ = false;
};

} // namespace TessalyCore
