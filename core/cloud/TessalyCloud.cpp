#include "core/cloud/TessalyCloud.hpp"

#include "core/cloud/TessalyCloudError.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/print/RunFolder.hpp"
#include "core/print/SHA256.hpp"
#include "core/documents/KeloDocText.hpp"
#include "platform/documents/DocListQuery.hpp"
#include "platform/foundation/KeloError.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/ids/UUID.hpp"
#include "support/text/PercentCoding.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <utility>

namespace TessalyCore {

namespace {

using KeloAPIKit::DocDetail;
using KeloAPIKit::DocSummary;
using KeloAPIKit::Folder;

constexpr const char* productFolder = "Tessaly";
constexpr std::int64_t pageSize = 50;

/// The first folder of `folders` named exactly `name` under `parentId` (top level when absent).
const Folder* findFolder(const std::vector<Folder>& folders, const std::string& name,
                         const std::optional<std::string>& parentId) {
    for (const Folder& folder : folders)
        if (folder.name == name && folder.parentId == parentId) return &folder;
    return nullptr;
}

/// The heading, the destinations and the paths of a delivery, appended to its document.
std::string deliveredSection(const DeliveryRecord& record) {
    std::string text = "\n## Delivered\n\n";
    for (std::size_t i = 0; i < record.destinations.size(); ++i)
        text += (i ? "\n- " : "- ") + Support::Text::shown(record.destinations[i]);
    text += "\n\n";
    for (std::size_t i = 0; i < record.paths.size(); ++i)
        text += (i ? "\n- `" : "- `") + Support::Text::shown(record.paths[i]) + "`";
    text += "\n";
    return text;
}

// The one destination of the record a cloud delivery writes into its document.
constexpr const char* cloudDestination = "Halvorne";
constexpr std::string_view deliveredHeading = "\n## Delivered\n\n";

/// The run's start to the second with its zone, as its run folder is named, and its id's first
/// characters: two runs of one session started in the same minute, or second, get documents,
/// and so share links, of their own.
std::string deliveryTitle(const PrintRun& run) {
    const auto started = Support::parseInternetDateTime(run.startedAt);
    return "Delivery \u2014 " + run.session + " \u2014 " + (started ? RunFolder::name(*started) : run.startedAt) +
           " \u2014 " + Support::Text::graphemePrefix(run.id, 8);
}

/// The title cloud deliveries had before it named the second and the run, so a run delivered
/// then keeps its document and link.
std::string earlierDeliveryTitle(const PrintRun& run) {
    return "Delivery \u2014 " + run.session + " \u2014 " + run.startedAt.substr(0, 16);
}

/// A delivery document is a run with a few hundred receipts at most; the platform could hand
/// back far more, and nesting far deeper, than any of ours holds.
constexpr std::size_t deliveryDocumentLimit = 4u << 20;
constexpr std::size_t deliveryDocumentDepth = 32;

/// Newest update first; rows without a stamp last, rows with equal stamps in listed order.
std::vector<DocSummary> newestFirst(std::vector<DocSummary> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const DocSummary& a, const DocSummary& b) {
        return a.updatedAt.value_or("") > b.updatedAt.value_or("");
    });
    return rows;
}

/// True when the document is the one a cloud delivery of the run wrote: its front matter and
/// its data block both name the run. Anyone in the workspace can edit it, so it is read within
/// bounds and only ever tells which document to update, never what is stored.
bool isCloudDeliveryOf(const DocDetail& document, const PrintRun& run) {
    if (document.content.size() > deliveryDocumentLimit) return false;
    const auto front = KeloDocText::frontmatterOf(document.content);
    const auto named = front.find("run");
    if (named == front.end() || named->second != run.id ||
        document.content.find(std::string(deliveredHeading) + "- " + cloudDestination + "\n\n") == std::string::npos)
        return false;
    try {
        const auto json = KeloDocText::dataBlockOf(document.content, "json");
        return json && PrintRun::fromJSON(Support::StrictJSON::parse(*json, deliveryDocumentDepth)).id == run.id;
    } catch (const std::exception&) {
        return false;
    }
}

std::string readWhole(const PrintReceipt& receipt) {
    std::ifstream in(receipt.path, std::ios::binary);
    if (!in) throw DeliveryError::fileSystem("cannot read '" + receipt.file + "': " + std::strerror(errno));
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw DeliveryError::fileSystem("cannot read '" + receipt.file + "': " + std::strerror(errno));
    return bytes;
}

template <class Record> Record parseRecord(std::string_view text);
template <> SessionRecipe parseRecord<SessionRecipe>(std::string_view text) {
    return SessionRecipe::parse(text);
}
template <> PrintList parseRecord<PrintList>(std::string_view text) {
    return PrintList::parse(text);
}

} // namespace

TessalyCloud::TessalyCloud(std::shared_ptr<KeloAPIKit::KeloBackend> backend, std::string engineer,
                           std::function<Support::TimePoint()> now, std::function<std::string()> newUUID)
    : backend_(std::move(backend)), engineer_(Support::UnicodeSpace::trimmed(engineer)),
      now_(now ? std::move(now) : std::function<Support::TimePoint()>(&std::chrono::system_clock::now)),
      newUUID_(newUUID ? std::move(newUUID) : std::function<std::string()>(&Support::newUUID)) {
    if (!backend_) throw std::invalid_argument("the workspace needs a back end");
}

std::optional<TessalyFolders> TessalyCloud::folders() const {
    std::scoped_lock lock(state_);
    return folders_;
}

// Folders.

TessalyFolders TessalyCloud::ensureFolders() {
    std::scoped_lock lock(operation_);
    return lookUpFolders();
}

TessalyFolders TessalyCloud::lookUpFolders() {
    if (auto known = folders()) return *known;
    // The platform would refuse a blank folder name only after the product folder was made.
    if (engineer_.empty()) throw TessalyCloudError::noEngineer();
    const auto service = backend_->folders();
    std::vector<Folder> listed = service->list();
    const auto findOrCreate = [&](const std::string& name, const std::optional<std::string>& parentId) {
        if (const Folder* found = findFolder(listed, name, parentId)) return *found;
        listed.push_back(service->create(name, parentId));
        return listed.back();
    };
    const Folder product = findOrCreate(productFolder, std::nullopt);
    const Folder root = findOrCreate(engineer_, product.id);
    TessalyFolders found{root, findOrCreate("Specs", root.id), findOrCreate("Recipes", root.id),
                         findOrCreate("Print Lists", root.id), findOrCreate("Deliveries", root.id)};
    std::scoped_lock lock(state_);
    folders_ = found;
    return found;
}

std::vector<DocSummary> TessalyCloud::listDocs(const Folder& folder) {
    std::scoped_lock lock(operation_);
    return listAll(folder);
}

std::vector<DocSummary> TessalyCloud::listAll(const Folder& folder) {
    const auto docs = backend_->docs();
    std::vector<DocSummary> rows;
    std::optional<std::string> cursor;
    // A server that hands back a cursor it gave before would have us page forever.
    std::set<std::string> seen;
    for (std::size_t pages = 0;; ++pages) {
        if (pages == pageLimit) throw KeloAPIKit::KeloError::invalidResponse();
        KeloAPIKit::DocListQuery query;
        query.folderID = folder.id;
        query.limit = pageSize;
        query.cursor = cursor;
        auto page = docs->query(query);
        rows.insert(rows.end(), std::make_move_iterator(page.docs.begin()), std::make_move_iterator(page.docs.end()));
        if (!page.hasMore.value_or(false) || !page.nextCursor) return rows;
        if (!seen.insert(*page.nextCursor).second) throw KeloAPIKit::KeloError::invalidResponse();
        cursor = page.nextCursor;
    }
}

// The Spec Sheet.

std::optional<TessalyCloud::Loaded<SpecSheet>> TessalyCloud::findSpecSheet() {
    std::scoped_lock lock(operation_);
    return findSheet();
}

std::optional<TessalyCloud::Loaded<SpecSheet>> TessalyCloud::findSheet() {
    const auto rows = listAll(lookUpFolders().specs);
    const auto looksLikeSheet = [](const DocSummary& row) {
        return row.docType == "spreadsheet" ||
               Support::Text::lowercased(row.title).find("spec sheet") != std::string::npos;
    };
    // The documents that look like a sheet first, then the others, each in listing order.
    std::vector<const DocSummary*> candidates;
    for (const bool looking : {true, false})
        for (const DocSummary& row : rows)
            if (looksLikeSheet(row) == looking) candidates.push_back(&row);
    const auto docs = backend_->docs();
    for (const DocSummary* candidate : candidates) {
        DocDetail document = docs->get(candidate->id);
        SpecSheet sheet = SpecSheet::parse(document.content);
        // A document without rows is someone's note, not the sheet: saving would replace it.
        // One that looks like the sheet and has a table that does not read is the sheet,
        // damaged: taking another, or making a new one, would leave its rows behind.
        if (!sheet.rows.empty() || (!sheet.damage.empty() && looksLikeSheet(*candidate))) return Loaded<SpecSheet>{std::move(sheet), std::move(document)};
    }
    return std::nullopt;
}

TessalyCloud::Loaded<SpecSheet> TessalyCloud::loadSpecSheet(const std::string& seedText) {
    std::scoped_lock lock(operation_);
    if (auto found = findSheet()) return std::move(*found);
    DocDetail created =
        backend_->docs()->createInFolder("Spec Sheet \u2014 " + engineer_, seedText, lookUpFolders().specs.id,
                                         std::string("spreadsheet"));
    SpecSheet sheet = SpecSheet::parse(created.content);
    return {std::move(sheet), std::move(created)};
}

TessalyCloud::SavedSheet TessalyCloud::saveSpecSheet(const SpecSheet& sheet, const DocDetail& document) {
    std::scoped_lock lock(operation_);
    return writeSheet(sheet, document);
}

TessalyCloud::SavedSheet TessalyCloud::writeSheet(const SpecSheet& sheet, const DocDetail& document) {
    const auto docs = backend_->docs();
    // Rows changed in the workspace since `document` was read (the web editor, another
    // machine) are merged in, not written over.
    const DocDetail current = docs->get(document.id);
    const SpecSheet base = SpecSheet::parse(document.content), theirs = SpecSheet::parse(current.content);
    // A note pasted over the sheet, an emptied document or a table whose columns no longer
    // read reads as rows deleted there: merged, they would be deleted here too and written
    // back for good.
    if (!theirs.damage.empty()) throw TessalyCloudError::sheetDamaged(current.title, theirs.damage);
    if (theirs.rows.empty() && !base.rows.empty()) throw TessalyCloudError::sheetLost(current.title, 0);
    if (const std::size_t lost = SheetMerge::lostRows(base, theirs); lost > 0)
        throw TessalyCloudError::sheetLost(current.title, lost);
    SheetMerge merged = SheetMerge::merge(base, sheet, theirs);
    DocDetail saved = docs->update(document.id, std::nullopt, merged.sheet.render(now_()));
    return {std::move(merged), std::move(saved)};
}

DocDetail TessalyCloud::replaceSpecSheet(const SpecSheet& sheet, const DocDetail& document) {
    std::scoped_lock lock(operation_);
    return backend_->docs()->update(document.id, std::nullopt, sheet.render(now_()));
}

TessalyCloud::Loaded<SpecSheet> TessalyCloud::reloadSpecSheet(const DocDetail& document) {
    std::scoped_lock lock(operation_);
    DocDetail current = backend_->docs()->get(document.id);
    SpecSheet sheet = SpecSheet::parse(current.content);
    return {std::move(sheet), std::move(current)};
}

TessalyCloud::SavedSheet TessalyCloud::markRowChecked(const std::string& rowId, SpecSheet& sheet,
                                                      const DocDetail& document) {
    std::scoped_lock lock(operation_);
    const auto row = std::find_if(sheet.rows.begin(), sheet.rows.end(),
                                  [&](const SpecRow& candidate) { return candidate.id == rowId; });
    if (row == sheet.rows.end()) throw TessalyCloudError::notFound("spec row " + rowId);
    row->lastVerified = KeloDocText::dayString(now_());
    SavedSheet saved = writeSheet(sheet, document);
    sheet = saved.merged.sheet;
    return saved;
}

// Recipes and print lists.

template <class Record> std::vector<TessalyCloud::Loaded<Record>> TessalyCloud::loadAll(const Folder& folder) {
    const auto rows = listAll(folder);
    std::vector<Loaded<Record>> loaded;
    const auto docs = backend_->docs();
    for (const DocSummary& row : rows) {
        DocDetail document = docs->get(row.id);
        try {
            // parse reads the "yaml" block, or the whole text when there is none.
            Record record = parseRecord<Record>(document.content);
            loaded.push_back({std::move(record), std::move(document)});
        } catch (const std::exception&) {
            // A document that is not one of ours is no failure: the folder is the user's too.
        }
    }
    return loaded;
}

std::vector<TessalyCloud::Loaded<SessionRecipe>> TessalyCloud::loadRecipes() {
    std::scoped_lock lock(operation_);
    return loadAll<SessionRecipe>(lookUpFolders().recipes);
}

std::vector<TessalyCloud::Loaded<PrintList>> TessalyCloud::loadPrintLists() {
    std::scoped_lock lock(operation_);
    return loadAll<PrintList>(lookUpFolders().printLists);
}

DocDetail TessalyCloud::saveRecipe(const SessionRecipe& recipe, const std::optional<DocDetail>& document) {
    std::scoped_lock lock(operation_);
    return writeRecipe(recipe, document);
}

DocDetail TessalyCloud::writeRecipe(const SessionRecipe& recipe, const std::optional<DocDetail>& document) {
    return writeRecord("Recipe \u2014 " + recipe.name, recipe.render(now_()), document, lookUpFolders().recipes,
                       "recipe");
}

DocDetail TessalyCloud::writeRecord(const std::string& title, const std::string& content,
                                    const std::optional<DocDetail>& document, const Folder& folder,
                                    const std::string& docType) {
    // An existing document is updated where it is, whatever folder the user moved it to.
    if (document) return backend_->docs()->update(document->id, title, content);
    return backend_->docs()->createInFolder(title, content, folder.id, docType);
}

DocDetail TessalyCloud::savePrintList(const PrintList& list, const std::optional<DocDetail>& document) {
    std::scoped_lock lock(operation_);
    return writePrintList(list, document);
}

DocDetail TessalyCloud::writePrintList(const PrintList& list, const std::optional<DocDetail>& document) {
    return writeRecord("Print List \u2014 " + list.name, list.render(now_()), document, lookUpFolders().printLists,
                       "print-list");
}

void TessalyCloud::seedIfEmpty(const std::vector<SessionRecipe>& recipes, const std::vector<PrintList>& lists) {
    std::scoped_lock lock(operation_);
    if (loadAll<SessionRecipe>(lookUpFolders().recipes).empty())
        for (const SessionRecipe& recipe : recipes)
            writeRecipe(recipe, std::nullopt);
    if (loadAll<PrintList>(lookUpFolders().printLists).empty())
        for (const PrintList& list : lists)
            writePrintList(list, std::nullopt);
}

// Deliveries.

DocDetail TessalyCloud::saveDelivery(const PrintRun& run, const std::optional<DeliveryRecord>& record) {
    std::scoped_lock lock(operation_);
    return writeDelivery(run, record, std::nullopt);
}

DocDetail TessalyCloud::writeDelivery(const PrintRun& run, const std::optional<DeliveryRecord>& record,
                                      const std::optional<DocDetail>& earlier) {
    const TessalyFolders set = lookUpFolders();
    std::string text = record ? run.deliveryDocument(record->shareURL, record->sentTo)
                              : run.deliveryDocument(std::nullopt, "");
    if (record) text += deliveredSection(*record);
    if (earlier) return backend_->docs()->update(earlier->id, deliveryTitle(run), text);
    return backend_->docs()->createInFolder(deliveryTitle(run), text, set.deliveries.id, std::string("delivery"));
}

std::optional<DocDetail> TessalyCloud::cloudDeliveryOf(const PrintRun& run) {
    const auto rows = newestFirst(listAll(lookUpFolders().deliveries));
    const std::string title = deliveryTitle(run), earlierTitle = earlierDeliveryTitle(run);
    for (const DocSummary& row : rows) {
        if (row.title != title && row.title != earlierTitle) continue;
        DocDetail document = backend_->docs()->get(row.id);
        if (isCloudDeliveryOf(document, run)) return document;
    }
    return std::nullopt;
}

TessalyCloud::KeptUploads TessalyCloud::keptUploads(const LocalStore& uploads) {
    const std::string origin = backend_->webOrigin().text();
    std::vector<LocalStore::Upload> sent;
    for (auto& each : uploads.uploads())
        if (each.origin == origin) sent.push_back(std::move(each));
    KeptUploads found;
    if (sent.empty()) return found;
    // Only what is still stored, under the id and path this machine was given, can be linked
    // again, and only under the name the workspace shows for it, which no call can change: the
    // same bytes given another name are uploaded again. An upload kept without its name is
    // known by the workspace's. The size and the creation time it answered the upload with
    // must still be the file's, and an upload kept without them is sent again. None of this
    // proves the bytes: a workspace restarted empty may hand the same id, path, name, size and
    // creation time to another member's file within the same minute, or second.
    for (KeloAPIKit::StoredFile& file : backend_->files()->list()) {
        if (!file.originalFilename) continue;
        for (const auto& each : sent)
            if (each.fileId == file.id && each.publicPath == file.publicPath &&
                (each.name.empty() || each.name == *file.originalFilename) && each.sizeBytes == file.sizeBytes &&
                each.createdAt && !each.createdAt->empty() && *each.createdAt == file.createdAt)
                found[{each.sha256, *file.originalFilename}].push_back(file);
    }
    return found;
}

std::optional<KeloAPIKit::StoredFile> TessalyCloud::provenUpload(const KeptUploads& kept,
                                                                 const PrintReceipt& receipt) {
    if (receipt.sha256.empty()) return std::nullopt;
    const auto found = kept.find({receipt.sha256, receipt.file});
    if (found == kept.end()) return std::nullopt;
    for (const KeloAPIKit::StoredFile& file : found->second)
        if (holdsBytes(file, receipt.sha256)) return file;
    return std::nullopt;
}

bool TessalyCloud::holdsBytes(const KeloAPIKit::StoredFile& file, const std::string& sha256) {
    // A digest the workspace states settles it either way; one that is no digest text is as
    // none, and the bytes are read back instead.
    if (file.sha256)
        if (const std::string stated = Support::Text::lowercased(*file.sha256); SHA256::isDigestText(stated))
            return stated == sha256;
    try {
        // The transport bounds the answer; a file larger than it allows is sent again.
        const std::string bytes = backend_->files()->download(file);
        return static_cast<std::int64_t>(bytes.size()) == file.sizeBytes && SHA256::hex(bytes) == sha256;
    } catch (const KeloAPIKit::KeloError&) {
        // Not read back (gone, refused, too large, offline): unproven, so the print is sent
        // again, and the upload then says what is wrong with the workspace, if anything.
        return false;
    }
}

KeloAPIKit::URL TessalyCloud::share(const std::string& documentId) {
    std::scoped_lock lock(operation_);
    return shareDocument(documentId);
}

KeloAPIKit::URL TessalyCloud::shareDocument(const std::string& documentId) {
    const auto answer = backend_->docs()->share(documentId, "public");
    std::string origin = backend_->webOrigin().text();
    while (origin.ends_with('/'))
        origin.pop_back();
    // Path characters of RFC 3986 stay; everything else is escaped.
    const std::string key = Support::PercentCoding::encode(answer.slug.value_or(documentId), "!$&'()*+,;=:@");
    const std::string text = origin + "/docs/m/" + key;
    const auto link = KeloAPIKit::URL::parse(text);
    if (!link) throw KeloAPIKit::KeloError::invalidResponse();
    return *link;
}

std::vector<DocSummary> TessalyCloud::listDeliveries() {
    std::scoped_lock lock(operation_);
    return newestFirst(listAll(lookUpFolders().deliveries));
}

TessalyCloud::Upload TessalyCloud::upload(const PrintRun& run, const std::optional<LocalStore>& uploads) {
    std::vector<PrintReceipt> passed;
    std::copy_if(run.receipts.begin(), run.receipts.end(), std::back_inserter(passed),
                 [](const PrintReceipt& receipt) { return receipt.verdict.pass; });
    std::scoped_lock lock(operation_);
    return uploadPrints(run, passed, readWhole, uploads ? &*uploads : nullptr);
}

std::string TessalyCloud::deliver(const PrintRun& run, const std::vector<PrintReceipt>& prints,
                                  const CheckedRead& read) {
    std::scoped_lock lock(operation_);
    return uploadPrints(run, prints, read, nullptr).link.text();
}

std::string TessalyCloud::deliver(const PrintRun& run, const std::vector<PrintReceipt>& prints,
                                  const CheckedRead& read, const LocalStore& uploads) {
    std::scoped_lock lock(operation_);
    return uploadPrints(run, prints, read, &uploads).link.text();
}

TessalyCloud::Upload TessalyCloud::uploadPrints(const PrintRun& run, const std::vector<PrintReceipt>& prints,
                                                const CheckedRead& read, const LocalStore* uploads) {
    // Delivered again, the run keeps its one document and its link. A print is not sent twice
    // only when this machine sent those very bytes (by SHA-256) under the name this delivery
    // gives them, the file is still stored and its bytes are proven the print's: the shared
    // document could name any file, and a kept id any other file after a restart.
    const auto earlier = cloudDeliveryOf(run);
    const auto kept = uploads ? keptUploads(*uploads) : KeptUploads{};
    const std::string origin = backend_->webOrigin().text();
    std::vector<KeloAPIKit::StoredFile> stored;
    for (const PrintReceipt& receipt : prints) {
        if (auto proven = provenUpload(kept, receipt)) {
            stored.push_back(std::move(*proven));
            continue;
        }
        // One file in memory at a time: prints can be hundreds of megabytes.
        const std::string bytes = read(receipt);
        stored.push_back(backend_->files()->upload(receipt.file, "audio/wav", bytes));
        if (uploads) {
            try {
                // Kept by the digest of the very bytes sent, whatever the receipt says of them.
                const auto& file = stored.back();
                uploads->keepUpload({SHA256::hex(bytes), origin, file.id, file.publicPath, receipt.file,
                                     static_cast<std::int64_t>(bytes.size()), file.createdAt});
            } catch (const std::exception&) {
                // Not kept, the next delivery of these bytes uploads them again: nothing is lost.
            }
        }
    }
    DeliveryRecord record{newUUID_(), run.id, run.session, Support::internetDateTime(now_()), {cloudDestination},
                          {},         std::nullopt, "",    run.specIds,  ""};
    for (const auto& file : stored)
        record.paths.push_back(file.publicPath);
    DocDetail document = writeDelivery(run, record, earlier);
    KeloAPIKit::URL link = shareDocument(document.id);
    return {std::move(link), std::move(stored), std::move(document)};
}

} // namespace TessalyCore
