/*
 * Works out a row's document kind and hashes a row over the same twelve fields that its defaulted
 * equality compares, so equal rows get equal hashes.
 */
#include "platform/documents/DocSummary.hpp"

#include "platform/documents/HashCombine.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

DocKind DocSummary::kind() const {
    // A wire kind that matches no raw value is not an error; it falls through to `docType`, just
    // as an absent one does.
    if (wireKind)
        if (const auto exact = fromRaw<DocKind>(*wireKind)) return *exact;
    return docKindFromDocType(docType);
}

} // namespace KeloAPIKit

std::size_t std::hash<KeloAPIKit::DocSummary>::operator()(const KeloAPIKit::DocSummary& row) const {
    // A field added to the struct belongs here too: without it, rows that differ only in that
    // field would all collide.
    std::size_t seed = 0;
    KeloAPIKit::hashCombine(seed, row.id);
    KeloAPIKit::hashCombine(seed, row.title);
    KeloAPIKit::hashCombine(seed, row.folderId);
    KeloAPIKit::hashCombine(seed, row.folderName);
    KeloAPIKit::hashCombine(seed, row.updatedAt);
    KeloAPIKit::hashCombine(seed, row.status);
    KeloAPIKit::hashCombine(seed, row.docType);
    KeloAPIKit::hashCombine(seed, row.slug);
    KeloAPIKit::hashCombine(seed, row.isImportant);
    KeloAPIKit::hashCombine(seed, row.createdByKind);
    KeloAPIKit::hashCombine(seed, row.wireKind);
    KeloAPIKit::hashCombine(seed, row.openedAt);
    return seed;
}

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::DocSummary>;
