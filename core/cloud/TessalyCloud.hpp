#pragma once

#include "core/cloud/TessalyFolders.hpp"
#include "core/delivery/CloudDelivery.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"
#include "core/recipes/PrintList.hpp"
#include "core/recipes/SessionRecipe.hpp"
#include "core/store/LocalStore.hpp"
#include "core/sheet/SheetMerge.hpp"
#include "core/sheet/SpecSheet.hpp"
#include "platform/documents/DocDetail.hpp"
#include "platform/documents/DocSummary.hpp"
#include "platform/documents/Folder.hpp"
#include "platform/documents/StoredFile.hpp"
#include "platform/foundation/KeloBackend.hpp"
#include "platform/foundation/URL.hpp"
#include "support/time/TimeText.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// The engineer's documents in the cloud workspace: the folder set, the Spec Sheet, recipes,
/// print lists and delivery documents, and the uploads of a cloud delivery. It keeps only the
/// folder set; every document is asked of the back end's services at the moment of the call.
///
/// Thread rule: any thread. Operations run one at a time (a second caller waits), so two
/// lookups never both create the folder tree. Every operation blocks while the platform
/// answers. Failures of the platform reach the caller as KeloError, unchanged, with nothing
/// partial returned; the actor's own failures are TessalyCloudError.
class TessalyCloud final : public CloudDelivery {
public:
    /// A record read from a workspace document, with that document to save it over later.
    template <class Record> struct Loaded {
        Record record;
        KeloAPIKit::DocDetail document;
        bool operator==(const Loaded&) const = default;
    };

    /// A Spec Sheet as a save left it in the workspace.
    struct SavedSheet {
        /// The sheet the document now holds (our rows merged with the rows changed there since
        /// we read it), and the rows both sides changed.
        SheetMerge merged;
        KeloAPIKit::DocDetail document; ///< as the service returned it after the update
    };

    /// What a cloud delivery left in the workspace.
    struct Upload {
        KeloAPIKit::URL link;                      ///< the delivery document's public link
        std::vector<KeloAPIKit::StoredFile> files; ///< in upload order
        KeloAPIKit::DocDetail document;            ///< the saved delivery document
    };

    /// Folders service pages one listing may take before the answer counts as broken.
    static constexpr std::size_t pageLimit = 10'000;

    /// Makes no platform call. The engineer's name is kept without white space at its ends, as
    /// the platform stores a folder name, so the folder is found again under the name it was
    /// made with. `now` dates rendered documents and delivery records and `newUUID` names
    /// records; empty: the system clock and random UUIDs.
    TessalyCloud(std::shared_ptr<KeloAPIKit::KeloBackend> backend, std::string engineer,
                 std::function<Support::TimePoint()> now = {}, std::function<std::string()> newUUID = {});

    const std::string& engineer() const { return engineer_; }
    /// The folder set once a lookup has completed; nullopt before.
    std::optional<TessalyFolders> folders() const;

    /// The folder set, found (and what is missing created, in tree order) by the first call and
    /// kept afterwards. A failed lookup keeps nothing, so the next call looks again. A blank
    /// engineer name is TessalyCloudError::noEngineer before any platform call.
    TessalyFolders ensureFolders();
    /// Every document row of the folder, page after page of 50, in the service's order. A
    /// cursor the service repeats, or more than `pageLimit` pages, is KeloError::invalidResponse.
    std::vector<KeloAPIKit::DocSummary> listDocs(const KeloAPIKit::Folder& folder);

    /// The Specs folder's first document typed "spreadsheet" or titled like a spec sheet (any
    /// letter case), else its first other document, taking only a document that reads as at
    /// least one row, or one that looks like a sheet and has a damaged table (SpecSheet::damage):
    /// a note filed there is never taken for the sheet and written over.
    /// nullopt when no document of the folder reads as rows.
    std::optional<Loaded<SpecSheet>> findSpecSheet();
    /// The found Spec Sheet, or a new document "Spec Sheet — <engineer>" holding `seedText`.
    Loaded<SpecSheet> loadSpecSheet(const std::string& seedText);
    /// Saves `sheet` over the document without losing what changed there since `document`
    /// was read (its content is the base): the document is read again, merged row by row
    /// (SheetMerge: our rows, its rows, the base) and the merged sheet is written; the title
    /// stays. A document that no longer reads as a sheet (where the base did), that has a table
    /// that does not read (sheetDamaged), or that lost rows of the base, is
    /// neither merged nor written: TessalyCloudError::sheetLost, for the engineer to answer
    /// (replaceSpecSheet or reloadSpecSheet). Between that read and the write the platform
    /// offers no check, so a change made in that moment is still written over.
    SavedSheet saveSpecSheet(const SpecSheet& sheet, const KeloAPIKit::DocDetail& document);
    /// Writes `sheet` over the document as it stands, unmerged; the title stays.
    KeloAPIKit::DocDetail replaceSpecSheet(const SpecSheet& sheet, const KeloAPIKit::DocDetail& document);
    /// The document as the workspace holds it now, and the sheet it reads as (no rows for a note).
    Loaded<SpecSheet> reloadSpecSheet(const KeloAPIKit::DocDetail& document);
    /// Dates the first row with exactly this id today in `sheet`, saves it as saveSpecSheet
    /// does and leaves the merged sheet in `sheet`; throws notFound ("spec row <id>") before
    /// any change when there is none.
    SavedSheet markRowChecked(const std::string& rowId, SpecSheet& sheet, const KeloAPIKit::DocDetail& document);

    /// Every document of the folder that reads as a recipe (its "yaml" block, else its whole
    /// text), in listing order; the others are passed over.
    std::vector<Loaded<SessionRecipe>> loadRecipes();
    std::vector<Loaded<PrintList>> loadPrintLists();
    /// Updates `document` (title "Recipe — <name>") or creates one in Recipes typed "recipe".
    KeloAPIKit::DocDetail saveRecipe(const SessionRecipe& recipe, const std::optional<KeloAPIKit::DocDetail>& document);
    /// Updates `document` (title "Print List — <name>") or creates one in Print Lists typed
    /// "print-list".
    KeloAPIKit::DocDetail savePrintList(const PrintList& list, const std::optional<KeloAPIKit::DocDetail>& document);
    /// Writes the given recipes when no document reads as a recipe, then the same for print
    /// lists. Documents written before a failure stay.
    void seedIfEmpty(const std::vector<SessionRecipe>& recipes, const std::vector<PrintList>& lists);

    /// A new document in Deliveries: the run's delivery document, with a Delivered section
    /// listing the record's destinations and paths when a record is given.
    KeloAPIKit::DocDetail saveDelivery(const PrintRun& run, const std::optional<DeliveryRecord>& record);
    /// Shares the document publicly: "<web origin>/docs/m/<slug, else the id>".
    KeloAPIKit::URL share(const std::string& documentId);
    /// The Deliveries folder's rows, newest update first; rows without a stamp last.
    std::vector<KeloAPIKit::DocSummary> listDeliveries();
    /// Uploads every passed print of the run as "audio/wav", one after another, then saves and
    /// shares the run's delivery document (titled with the run's start to the second and its
    /// id's first characters) naming the uploads. A run delivered to the cloud before keeps
    /// that document, updated, and its link. With `uploads`, each upload is kept there by the
    /// SHA-256 of its bytes, and a print whose SHA-256 this machine uploaded to this workspace
    /// before, still stored under the same id, path and name at the size and creation time the
    /// upload was answered with, is named again, not sent again, once the stored bytes are
    /// proven to be the print's: by the SHA-256 the workspace's listing states for the file,
    /// else by reading the file back from its public path and hashing it. A file that cannot
    /// be read back, or whose bytes differ, proves nothing: the print is sent again. The
    /// workspace's own documents are never taken for proof. The first file that cannot be read
    /// or uploaded ends it; what was uploaded stays. Checks nothing against the receipts: the
    /// delivery engine does that before calling deliver().
    Upload upload(const PrintRun& run, const std::optional<LocalStore>& uploads = std::nullopt);

    /// CloudDelivery: uploads exactly `prints`, each as the bytes `read` proved, as upload()
    /// does without `uploads`, and returns the link's text.
    std::string deliver(const PrintRun& run, const std::vector<PrintReceipt>& prints,
                        const CheckedRead& read) override;
    /// The same, keeping and reusing uploads in `uploads` as upload() does.
    std::string deliver(const PrintRun& run, const std::vector<PrintReceipt>& prints, const CheckedRead& read,
                        const LocalStore& uploads);

private:
    // The unlocked layer: the public operations take `operation_` and call these, which call
    // one another freely.
    TessalyFolders lookUpFolders();
    std::vector<KeloAPIKit::DocSummary> listAll(const KeloAPIKit::Folder& folder);
    std::optional<Loaded<SpecSheet>> findSheet();
    SavedSheet writeSheet(const SpecSheet& sheet, const KeloAPIKit::DocDetail& document);
    template <class Record> std::vector<Loaded<Record>> loadAll(const KeloAPIKit::Folder& folder);
    KeloAPIKit::DocDetail writeRecipe(const SessionRecipe& recipe, const std::optional<KeloAPIKit::DocDetail>& document);
    KeloAPIKit::DocDetail writePrintList(const PrintList& list, const std::optional<KeloAPIKit::DocDetail>& document);
    KeloAPIKit::DocDetail writeRecord(const std::string& title, const std::string& content,
                                      const std::optional<KeloAPIKit::DocDetail>& document,
                                      const KeloAPIKit::Folder& folder, const std::string& docType);
    /// Updates `earlier` when given, else creates the document in Deliveries.
    KeloAPIKit::DocDetail writeDelivery(const PrintRun& run, const std::optional<DeliveryRecord>& record,
                                        const std::optional<KeloAPIKit::DocDetail>& earlier);
    /// The newest document of Deliveries that a cloud delivery of the run wrote; nullopt when
    /// the run never went to the cloud.
    std::optional<KeloAPIKit::DocDetail> cloudDeliveryOf(const PrintRun& run);
    /// Stored files by the SHA-256 of the bytes this machine sent and the name the workspace
    /// shows, in listing order: what may still hold those bytes, not yet proven to.
    using KeptUploads = std::map<std::pair<std::string, std::string>, std::vector<KeloAPIKit::StoredFile>>;
    /// The files `uploads` says this machine sent to this workspace that are still stored under
    /// the same id and path, at the size and creation time kept with them, and under the name
    /// it sent them with (any, for an upload kept without its name).
    KeptUploads keptUploads(const LocalStore& uploads);
    /// The first of `kept` for the print's SHA-256 and name whose stored bytes are proven to be
    /// the print's (holdsBytes); nullopt when none is.
    std::optional<KeloAPIKit::StoredFile> provenUpload(const KeptUploads& kept, const PrintReceipt& receipt);
    /// True when the workspace's digest of the file is `sha256`, or, where it states none, the
    /// bytes read back from the file's public path are its size and hash to `sha256`. A read
    /// that fails proves nothing (false).
    bool holdsBytes(const KeloAPIKit::StoredFile& file, const std::string& sha256);
    KeloAPIKit::URL shareDocument(const std::string& documentId);
    Upload uploadPrints(const PrintRun& run, const std::vector<PrintReceipt>& prints, const CheckedRead& read,
                        const LocalStore* uploads);

    const std::shared_ptr<KeloAPIKit::KeloBackend> backend_;
    const std::string engineer_;
    const std::function<Support::TimePoint()> now_;
    const std::function<std::string()> newUUID_;

    std::mutex operation_; ///< held for a whole public operation, platform calls included
    mutable std::mutex state_;
    std::optional<TessalyFolders> folders_; ///< guarded by state_
};

} // namespace TessalyCore
