#pragma once

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/PlacementRecord.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Carries one PlacementRecord in the folder place it names, beside whatever else is there, which
/// others write in meanwhile: each step looks at a name right before it acts, and a file is the
/// delivery's own, or the replaced one's, only by the SHA-256 the record lists, never by its name,
/// owner, device or inode. Nothing the record does not name is touched. The record's staging
/// folder (0700) keeps the new copies in "in" until each goes in and the replaced files in "out"
/// until the delivery is whole, so a stop anywhere is finished forward or taken back. The caller
/// holds the place and has written the record. One thread.
class FolderPlacement {
public:
    /// The place open as `place` (at `shown`, for what the engineer reads).
    FolderPlacement(int place, std::filesystem::path shown, PlacementRecord record);
    ~FolderPlacement();
    FolderPlacement(const FolderPlacement&) = delete;
    FolderPlacement& operator=(const FolderPlacement&) = delete;

    /// The record as carried: stage() drops the receipt documents it could not write.
    const PlacementRecord& record() const { return record_; }

    /// Makes the staging folder and writes into it what the delivery brings; `made` is given the
    /// record saying so (`staged`) once the folder is there, before anything is written into it.
    /// Returns the prints without a receipt document (dropped from the record, which the caller
    /// writes again before anything moves). Throws DeliveryError as DeliveryContents::write does.
    std::vector<std::string> stage(const DeliveryContents& contents,
                                   const std::function<void(const PlacementRecord&)>& made = {});

    /// Opens the staging folder an interrupted delivery left, taken for it only as a plain folder
    /// of this user's; what is in it still proves itself by its bytes. False when there is none.
    bool openStaging();

    /// Carries the record forward from wherever it stands: the replaced document leaves, each new
    /// file takes its name (exchanged with the replaced delivery's file there), the replaced
    /// delivery's other files leave, `beforeDocument` runs, and the new document goes in last;
    /// with `proving`, each staged copy proven first. Throws DeliveryError: placeTaken for a
    /// document not the one replaced, placeBlocked naming a file in the way, fileSystem.
    void forward(bool proving, const std::function<void()>& beforeDocument = {});

    /// Takes back all the delivery did, the replaced delivery's document last. Returns the names
    /// it could not put back: none when the place holds again what it held before. Never throws.
    std::vector<std::string> back();

    /// What a clean-up left of the staging folder: nothing; only what the record does not name
    /// (the folder then stays for its owner); or the delivery's own files, which the drive did
    /// not let go (read-only, failing), and for which the record stays.
    enum class Left { nothing, others, ours };
    /// Removes the recorded files from the staging folder (the replaced delivery's, with
    /// `proving`, only with the bytes listed), then the folder.
    Left cleanUp(bool proving);

    /// True once this object moved a file in or out of the place.
    bool touched() const { return touched_; }

    /// The kind of Support::TemporaryName a staging folder has.
    static constexpr const char* stagingKind = "delivering";

private:
    /// Moves `file` from the place into `to` ("out", or "in" when taking back), proven there by
    /// its bytes: true once the place no longer holds it. Throws fileSystem when a rename fails.
    bool pull(int to, const PlacementRecord::File& file);

    int place_;
    std::filesystem::path shown_;
    PlacementRecord record_;
    int staging_ = -1, in_ = -1, out_ = -1;
    bool touched_ = false;
};

} // namespace TessalyCore
