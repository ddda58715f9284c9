#pragma once

#include "core/delivery/DeliveryContents.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/PlacementRecord.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/delivery/UnprovenFile.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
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
    /// The place open as `place` (at `shown`, for what the engineer reads). `judged` is what the
    /// judgement of the place under its hold read of its files: a file whose identity is still
    /// the one read there is not read again before it moves or counts as placed, since a read
    /// follows either way (the proof of what an exchange or a move out took out, where it went; the
    /// proof before the document).
    FolderPlacement(int place, std::filesystem::path shown, PlacementRecord record,
                    std::map<std::string, ProvenCopy::Read> judged = {});
    ~FolderPlacement();
    FolderPlacement(const FolderPlacement&) = delete;
    FolderPlacement& operator=(const FolderPlacement&) = delete;

    /// The record as carried: stage() drops the receipt documents it could not write.
    const PlacementRecord& record() const { return record_; }

    /// Makes the staging folder and writes into it what the delivery brings; `made` is given the
    /// record saying so (`staged`, not yet `copied`) once the folder is there, before anything is
    /// written into it, and again (`copied`) once every copy is whole, before anything moves.
    /// Returns the prints without a receipt document (dropped from the record, which the caller
    /// writes again before anything moves). Throws DeliveryError as DeliveryContents::write does.
    std::vector<std::string> stage(const DeliveryContents& contents,
                                   const std::function<void(const PlacementRecord&)>& made = {});

    /// Opens the staging folder an interrupted delivery left, taken for it only as a plain folder
    /// of this user's; what is in it still proves itself by its bytes. False when there is none.
    bool openStaging();

    /// Carries the record forward from wherever it stands: the replaced document leaves, each new
    /// print takes its name (exchanged with the replaced delivery's file there), the replaced
    /// delivery's other files leave, `beforeDocument` runs, every print the document names is read
    /// in the place once, then the receipt documents and last the new document go in; with
    /// `proving`, each staged copy proven first.
    /// Throws DeliveryError: placeTaken for another delivery's document where the replaced one
    /// was, placeBlocked naming a file in the way (a file under the document's name that is no
    /// delivery's among them) or one that does not hold what the document names
    /// (DeliveryError::unproven), fileSystem (also where a file saved over while it moved could
    /// neither go back nor be set aside: said() tells where it waits).
    void forward(bool proving, const std::function<void()>& beforeDocument = {});

    /// A file a document names that the place does not hold with the bytes it names.
    using Unproven = UnprovenFile;
    /// What back() did not put back.
    struct TakenBack {
        /// The names it could not put back: none when the place holds again what it held before.
        std::vector<std::string> unplaced;
        /// The files the replaced delivery's document names that hold other bytes now (a file both
        /// deliveries bring, saved over): that document and those prints' receipt documents stay out.
        std::vector<Unproven> unproven;
    };
    /// Takes back all the delivery did, the replaced delivery's document last, and only where every
    /// file it names holds the bytes it names, read then. Never throws.
    TakenBack back();

    /// What the engineer hears besides: a file saved over while it moved that could not take its
    /// name back, set aside under a name of its own.
    const std::vector<std::string>& said() const { return said_; }

    /// What a clean-up left of the staging folder: nothing; only what the record does not name
    /// (the folder then stays for its owner); or the delivery's own files, which the drive did
    /// not let go (read-only, failing), and for which the record stays.
    enum class Left { nothing, others, ours };
    /// Removes the recorded files from the staging folder (the replaced delivery's, with
    /// `proving`, only with the bytes listed), then the folder.
    Left cleanUp(bool proving);

    /// Takes away `left`, a staging folder an interrupted delivery of ours left in the place open as
    /// `place`, as the judgement proved it: each file only while it holds the bytes listed, read
    /// then, prints before what certifies them; then its folders where nothing else is in them.
    /// True once it is gone. Never throws.
    static bool removeLeft(int place, const PlaceJudgement::LeftStaging& left);

    /// True once this object moved a file in or out of the place.
    bool touched() const { return touched_; }
    /// True once forward() took the replaced delivery's document or one of its files out of the
    /// place, proven by its bytes there: what it replaced is what it met.
    bool met() const { return met_; }
    /// True once forward() put the document in, every print it names read in the place right
    /// before: the place then held the record's run whole.
    bool proven() const { return proven_; }

    /// The kind of Support::TemporaryName a staging folder has.
    static constexpr const char* stagingKind = PlaceJudgement::stagingKind;

private:
    /// Why the document cannot go in where a file other than the replaced document holds its
    /// name: placeTaken for another delivery's document, placeBlocked for anything else.
    DeliveryError documentInTheWay() const;
    /// Moves `file` from the place into `to` ("out", or "in" when taking back), proven there by
    /// its bytes: true once the place no longer holds it. Throws fileSystem when a rename fails.
    bool pull(int to, const PlacementRecord::File& file);
    /// Puts `file` where the record says it goes, from wherever it is (exchanging it with the
    /// replaced delivery's file there); `proving` proves its staged copy first.
    void place(const PlacementRecord::File& file, bool proving);
    /// Reads `file` in the place: throws DeliveryError::unproven unless it holds the bytes recorded.
    void prove(const PlacementRecord::File& file) const;
    /// The files the document `document`, waiting in the staging folder, names that the place
    /// does not hold with the bytes it names, read now.
    std::vector<Unproven> unprovenBy(const PlacementRecord::File& document) const;
    /// Sets `name` in `from`, a file that is not the one recorded, aside in the place under a
    /// name of its own (else in `from`), and says so: never unlinked unproven. Where it can go
    /// nowhere it stays in `from`, kept from the clean-up, and forward() stops.
    void setAside(int from, const std::string& name);
    bool present(const std::string& name) const;
    /// Throws DeliveryError::fileSystem naming the file when one could go nowhere (setAside()).
    void stopIfStuck() const;

    int place_;
    std::filesystem::path shown_;
    PlacementRecord record_;
    std::map<std::string, ProvenCopy::Read> judged_;
    std::vector<std::string> said_;

    int staging_ = -1, in_ = -1, out_ = -1;
    bool touched_ = false, met_ = false, proven_ = false;
    /// Files that are not the recorded ones and could neither go back nor be set aside, by the
    /// folder (of the staging folder's) they wait in: never unlinked.
    std::vector<std::pair<int, std::string>> stuck_;
};

} // namespace TessalyCore
