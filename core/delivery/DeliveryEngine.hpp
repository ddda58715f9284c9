#pragma once

#include "core/delivery/CloudDelivery.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/sheet/NamingContext.hpp"
#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"
#include "core/sheet/SpecRow.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// Carries a finished run to a destination after proving every print unchanged by its
/// SHA-256. Stateless; every operation blocks on the calling thread until done. Failures throw
/// DeliveryError (file-system failures as its fileSystem kind, naming the file and reason).
/// A print is taken by the last path component of its receipt's `file` only.
///
/// Each print is read once: the bytes hashed are the bytes copied or uploaded, and a copy goes
/// into place only when its digest matches the receipt. A delivery moves only its own files:
/// whatever else a place holds (a collaborator's notes, a client's folders, a sync client's
/// temporaries) is never moved, opened or entered, and what people write there while a delivery
/// runs stays as they left it. Where a place's "delivery.kelo" is present, every print it names
/// is there with its bytes and its receipt document, and no other print of ours; where none is,
/// a delivery is under way or was interrupted, marked by its lock file and staging folder, and
/// the next delivery there (or finishInterrupted()) finishes it forward. When a place holds
/// another run's delivery, `Clash` says what to do; a place holding files but no delivery
/// document (beyond what desktops leave there, such as ".DS_Store") is never taken as free, nor
/// is a file under a print's name taken as the run's own unless its bytes are. Nothing is removed
/// on the word of a document found there: only files whose bytes match its receipts. Nothing
/// below a folder root is delivered through a link.
struct DeliveryEngine {
    enum class Clash {
        refuse,   ///< throw DeliveryError::otherDelivery before anything is written
        replace,  ///< the other run's delivery goes, whole, and this one takes its place
        keepBoth, ///< this one goes beside it, its name followed by the run's start time
    };

    /// Another run's delivery, or files that are no delivery, found where a run would go.
    struct OtherDelivery {
        std::string place;     ///< the content folder or the archive
        std::string runId;     ///< empty when its delivery document cannot be read, or there is none
        std::string startedAt; ///< that run's start, as its document has it
        /// What Replace removes: the files whose bytes match the replaced receipt, or the archive.
        std::vector<std::string> removed;
        std::vector<std::string> kept;    ///< files Replace leaves in place (not proven, or not that run's)
        bool replaceable = true;          ///< false when the document there cannot be read or is not one of ours,
                                          ///< or Replace would overwrite a kept file
        bool delivery = true;             ///< false when the place holds files but no delivery document
        std::vector<std::string> overwritten{}; ///< kept files under names this delivery brings: Replace refuses
        bool operator==(const OtherDelivery&) const = default;
    };

    /// Copies the selected prints (passed ones, or all with `includeFailed`) into the folder
    /// that `pattern` and `context` make under `root` ("~" expanded), each with its receipt
    /// document, then "delivery.kelo". A folder that does not exist is built whole in a staging
    /// folder beside it and renamed in, never over anything. A folder that exists (or appears
    /// meanwhile) takes the delivery file by file under its lock, one delivery at a time: a
    /// second one throws DeliveryError::placeTaken "another delivery is under way in '…'", and one
    /// whose place changed since it was judged "another delivery took '…' meanwhile; it stays as
    /// it is". A delivery interrupted there is finished first, its lines added to `finished` when
    /// given. Replace removes the other run's prints whose bytes match its receipts (and their
    /// receipt documents) and keeps everything else; over a document that cannot be read, or a
    /// kept file under a name this delivery brings, it throws DeliveryError::replaceRefused. A
    /// link at or below the content folder is refused. Returns the copies' paths, then the
    /// delivery document's. A receipt document that cannot be written stops nothing: its print's
    /// name is added to `withoutReceiptDocument` when given. A delivery that stops part-way
    /// throws DeliveryError::unfinished, naming the place and what it holds.
    static std::vector<std::string> deliverToFolder(const PrintRun& run, const std::string& root,
                                                    const std::string& pattern, const NamingContext& context,
                                                    bool includeFailed, Clash clash = Clash::refuse,
                                                    std::vector<std::string>* withoutReceiptDocument = nullptr,
                                                    std::vector<std::string>* finished = nullptr);

    /// Finishes a delivery interrupted in the folder `place` (its lock file held by no process):
    /// what it staged goes in, what it proved replaced goes, its document last. Returns a line
    /// for each, for the engineer; none where nothing was interrupted. Throws DeliveryError:
    /// placeTaken when a delivery is under way there, unfinished when one cannot be finished.
    static std::vector<std::string> finishInterrupted(const std::string& place);

    /// deliverToArchive() as "<session> - <start day>.zip" under `root` ("~" expanded).
    static std::string deliverToZip(const PrintRun& run, const std::string& root, bool includeFailed,
                                    Clash clash = Clash::refuse,
                                    std::vector<std::string>* withoutReceiptDocument = nullptr);

    /// Stages the selected prints, their receipt documents and "delivery.kelo" in a folder named
    /// after the sanitised session inside a staging folder of this user's private temporary
    /// folder, and packs it, in a staging folder beside it, as the archive `archive`. The archive
    /// takes a free name with a rename that never replaces; an older archive of this run, or the
    /// one Replace takes the place of, goes only on success, in one swap, once the place is judged
    /// again to hold it. Another run's archive there is dealt with by `clash` (Replace is refused
    /// over a file that is no readable delivery archive; Keep Both goes beside it, the name's stem
    /// followed by the run's start time). Whatever came to the place while this was packed stays,
    /// and this throws DeliveryError::placeTaken. Returns the archive's path. A receipt document
    /// that cannot be added stops nothing: its print's name is added to `withoutReceiptDocument`
    /// when given.
    static std::string deliverToArchive(const PrintRun& run, const std::string& archive, bool includeFailed,
                                        Clash clash = Clash::refuse,
                                        std::vector<std::string>* withoutReceiptDocument = nullptr);

    /// Another run's delivery where `run` would go to `destination` (refusing, as deliver()
    /// would), with what Replace would remove and keep there (it hashes the files it names);
    /// nullopt when the place is free or holds this run's own delivery, and for the cloud.
    /// Reads only, but for a delivery interrupted at a folder place, which it finishes first (as
    /// the next delivery would) so that what it judges is not a place half-way. Throws
    /// DeliveryError::fileSystem for a link below a folder root, placeTaken while another delivery
    /// holds the place.
    static std::optional<OtherDelivery> otherDelivery(const PrintRun& run, const DeliveryDestination& destination,
                                                      const NamingContext& context);

    /// The folder holding the place a delivery of `run` to `destination` takes (a zip's root),
    /// where a delivery into a new folder builds it and a killed one leaves its staging folder.
    /// nullopt for the cloud. Reads nothing.
    static std::optional<std::string>
    workingFolder(const PrintRun& run, const DeliveryDestination& destination, const NamingContext& context);

    /// Every place a delivery of `run` to `destination` may take: where it goes, then the names
    /// beside it that keeping both gives. Empty for the cloud. Reads nothing.
    static std::vector<std::string> possiblePlaces(const PrintRun& run, const DeliveryDestination& destination,
                                                   const NamingContext& context);

    /// The paths a delivery of `run` returned (the copies, then the delivery document; or the
    /// archive) when `place`, a content folder or an archive, holds that run's delivery as the
    /// delivery document there says, and for a folder every passed print it names is there with
    /// its bytes; nullopt for anything else. Never through a link at the place. Never throws.
    static std::optional<std::vector<std::string>> deliveredAt(const PrintRun& run, const std::string& place);


    /// Throws missing or hashMismatch for the first receipt whose file is gone or changed, or
    /// fileSystem when it cannot be read. Hashes in fixed-size chunks, one file after another.
    static void verify(const std::vector<PrintReceipt>& receipts);

    /// The print's bytes, read once, after proving them against the receipt: the bytes to send.
    /// Throws missing, hashMismatch or fileSystem as verify() does.
    static std::string readChecked(const PrintReceipt& receipt);

    /// The hand-off text for a mastering engineer: the passed prints with summaries and
    /// digests, tempo, key and references when given, and the row's notes.
    static std::string masteringNote(const PrintRun& run, const SpecRow& row, const NamingContext& context,
                                     const std::string& tempo, const std::string& key,
                                     const std::string& references);

    struct Outcome {
        std::vector<std::string> paths;      ///< folder and zip deliveries
        std::optional<std::string> shareURL; ///< cloud delivery
        /// The delivered prints' names whose receipt document is not beside them in the folder
        /// or archive, as it could not be written.
        std::vector<std::string> withoutReceiptDocument{};
        /// What the delivery found interrupted at its place and finished first (or could not), one
        /// line each, for the engineer.
        std::vector<std::string> finished{};
    };

    /// One destination of the application's list. A cloud destination needs `cloud` (the
    /// workspace sync actor); without it this throws DeliveryError::cloudUnavailable before
    /// anything is read. The cloud is handed readChecked() for the bytes it uploads.
    static Outcome deliver(const PrintRun& run, const DeliveryDestination& destination,
                           const NamingContext& context, bool includeFailed, CloudDelivery* cloud,
                           Clash clash = Clash::refuse);
};

} // namespace TessalyCore
