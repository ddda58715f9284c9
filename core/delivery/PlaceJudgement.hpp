#pragma once

#include "core/delivery/PlacementRecord.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/print/PrintRun.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// What a place holds, as a delivery about to go there judges it: the delivery document there, the
/// files of that delivery with the bytes it lists, the files that hold what this delivery brings
/// already, and everything else, someone's, never touched. Only files under names a document lists
/// or this delivery brings are opened, never through a link; nothing below is entered. Never throws.
struct PlaceJudgement {
    /// One file as judged: its name and its bytes' SHA-256, the only proof of what it is.
    using Found = PlacementRecord::File;
    /// An entry named as one of our temporaries that no record of the engineer's names (another
    /// user's, an earlier version's, a look-alike): evidence only, never entered, moved or removed.
    struct Stranger {
        std::string name;
        unsigned owner = 0; ///< its owner's user id
        bool operator==(const Stranger&) const = default;
    };
    /// A print that no document there names and that the engineer's own records prove this
    /// Tessaly put there: a delivery stopped part-way whose record was forgotten brought (or was
    /// taking away) it under that name with those very bytes. It is no one else's: the question
    /// names it, Replace takes it away with what it replaces (its files are among `replaced`), and
    /// no document goes in beside it that does not name it. What only a document or receipt found
    /// in the place vouches for is no leftover: anyone who writes there can copy or forge one.
    struct Leftover {
        std::string name;
        std::string printedAt;          ///< its print's time, where known (empty: the run's is said)
        std::string runId, startedAt{}; ///< its run, as the engineer's record names it
        bool operator==(const Leftover&) const = default;
    };
    /// The staging folder of a delivery of ours whose record the engineer forgot, holding nothing
    /// but files that record proves: the copies that delivery was moving in "in", the files it was
    /// taking away in "out". Replace takes it away once its own document is in, each file only
    /// over the bytes listed here.
    struct LeftStaging {
        std::string name;
        std::map<std::string, std::vector<Found>> files{}; ///< by its folder ("in", "out"), documents last
        std::string runId, startedAt{}; ///< the run its delivery brought, as the record names it
        bool operator==(const LeftStaging&) const = default;
    };

    bool document = false; ///< a delivery document is there (for a folder, a "delivery.kelo" file)
    bool readable = false; ///< and it reads as one of ours: its run and receipts are known
    std::string runId, startedAt;
    std::map<std::string, std::string> digests; ///< delivered name -> SHA-256, as the document lists them
    std::optional<Found> documentFile{};        ///< the folder's delivery document as judged
    std::vector<Found> replaced{}; ///< the found delivery's prints and receipts, with its bytes: Replace takes them
    std::vector<std::string> proven{};   ///< the prints among `replaced`, by name
    std::vector<std::string> present{};  ///< names this delivery brings that hold its very bytes already
    std::vector<std::string> kept{};     ///< all else there (but our own temporaries): never touched
    std::vector<std::string> clashing{}; ///< kept names this delivery would put a file under
    std::size_t foreign = 0;             ///< kept files that are not this run's own prints
    std::vector<Stranger> strangers{}; ///< temporaries of ours by their names alone (`leftStaging` among them)
    std::vector<Leftover> leftovers{};   ///< prints the engineer's records prove ours, no document there names
    std::vector<LeftStaging> leftStaging{}; ///< staging folders of forgotten deliveries, proven whole
    /// Staging folders of forgotten deliveries that are not proven whole but hold a print that
    /// delivery brought, by name: maybe a delivery's only copy of it.
    std::vector<std::string> stagingWithPrints{};
    /// Kept files named as a print of ours with its receipt document, or as such a document: they
    /// look like Tessaly's, but nothing of the engineer's says Tessaly put them there, so they are
    /// not Tessaly's to take. Words only: nothing of them is read.
    std::vector<std::string> lookAlikes{};
    /// The temporaries of the forgotten deliveries (`known`) of which something was found there.
    std::vector<std::string> knownFound{};
    bool underWay = false; ///< a delivery placed files there while it was read: what is seen is passing
    /// What this judgement read of each print and receipt document it opened, by name: the carrying
    /// looks at a file again by it only where a read follows (ProvenCopy::Identity).
    std::map<std::string, ProvenCopy::Read> reads{};
    /// Delivered name -> size, as the document's receipts give it (0 where one gives none).
    std::map<std::string, std::int64_t> sizes{};

    bool replaceable() const { return (!document || readable) && clashing.empty(); }
    /// Nothing there but this run's own prints: no other delivery, no one else's files, nothing a
    /// delivery of ours left.
    bool free() const { return !document && foreign == 0 && !left(); }
    /// Something a forgotten delivery of ours left there that no document there names.
    bool left() const { return !leftovers.empty() || !leftStaging.empty(); }
    /// What the engineer reads of what a delivery of ours left there: each print with its run and
    /// print time, each staging folder with its run.
    std::vector<std::string> leftWords() const;

    static PlaceJudgement ofDocument(const std::string& text); ///< the delivery document `text`

    /// The folder open as `folder`, for a delivery of `run` bringing `brought` (every file but its
    /// document, by name, with its SHA-256). `own` is the temporary the engineer's record names
    /// there, which is no stranger; `known`, the deliveries there whose record the engineer forgot
    /// (DeliveryLedger::forgotten), the only proof that a file no document there names is ours.
    static PlaceJudgement ofFolder(int folder, const PrintRun& run, const std::map<std::string, std::string>& brought,
                                   const std::string& own = {}, const std::vector<PlacementRecord>& known = {});

    /// The same for the folder at `path` (followed when `follow`, as a root is); none if no folder.
    static std::optional<PlaceJudgement> ofFolder(const std::filesystem::path& path, bool follow, const PrintRun& run,
                                                  const std::map<std::string, std::string>& brought,
                                                  const std::string& own = {},
                                                  const std::vector<PlacementRecord>& known = {});

    /// The delivery an archive at `archive` holds (its top folder `top`), with the archive's
    /// SHA-256 as its document file: none without a file there; one of an unknown run when it is
    /// no archive of a delivery. Never through a link.
    static std::optional<PlaceJudgement> ofArchive(const std::filesystem::path& archive, const std::string& top);
    /// The same for the archive `name` in the folder open as `folder`.
    static std::optional<PlaceJudgement> ofArchive(int folder, const std::string& name, const std::string& top);

    /// The staging folder of the forgotten delivery `record` in the folder open as `place`, where
    /// it holds nothing but what that record proves; none otherwise (or where there is none).
    static std::optional<LeftStaging> forgottenStaging(int place, const PlacementRecord& record);

    /// Two looks found the same delivery: the same document (or none) and its files, by bytes.
    bool sameDelivery(const PlaceJudgement& other) const;

    /// The names in the folder open as `folder`, sorted, listed and never opened.
    static std::vector<std::string> namesIn(int folder);

    /// The lock file earlier versions kept in a place: nobody's work, so no judgement counts it.
    static constexpr const char* lockName = ".tessaly-delivery.lock";
    static constexpr const char* documentName = "delivery.kelo";
    static constexpr const char* receiptSuffix = ".receipt.kelo";
    /// The kind of temporary name a delivery's staging folder has (FolderPlacement).
    static constexpr const char* stagingKind = "delivering";
    /// The kind of temporary name earlier versions gave the folder a Replace set the replaced
    /// delivery aside in: it may hold a client's originals, so it is named for what it is.
    static constexpr const char* setAsideKind = "replaced";
    /// What the engineer hears of such a folder at `folder`, and of what it `holds` where that was
    /// looked at.
    static std::string setAsideWords(const std::string& folder, const std::optional<std::string>& holds);
    /// A delivery document is small (a run's receipts): a planted one costs a moment at most.
    static constexpr std::size_t documentLimit = 4u << 20;
};

} // namespace TessalyCore
