/*
 * Builds edited copies and listing rows from a document, and moves it to and from JSON through
 * KeloWire. Decoding and `with` both end by dropping an empty folder name, so a document they
 * return has either a real name or none.
 */
#include "platform/documents/DocDetail.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {
namespace {

void dropEmpty(std::optional<std::string>& text) {
    if (text && text->empty()) text.reset();
}

} // namespace

DocSummary DocDetail::summary(const std::optional<std::string>& folderName,
                              const std::optional<std::string>& openedAt) const {
    DocSummary row;
    row.id = id;
    row.title = title;
    row.folderId = folderId;
    // Only presence is tested, so an empty name passed in still wins over the document's own. The
    // parameter hides the member, hence `this->`.
    row.folderName = folderName ? folderName : this->folderName;
    row.updatedAt = updatedAt;
    row.status = std::string();
    row.docType = docType.value_or("");
    row.slug = slug;
    row.isImportant = isImportant;
    row.createdByKind = createdByKind;
    row.openedAt = openedAt;
    return row;
}

DocDetail DocDetail::with(const Changes& changes) const {
    DocDetail copy = *this;
    if (changes.title) copy.title = *changes.title;
    if (changes.content) copy.content = *changes.content;
    if (changes.updatedAt) copy.updatedAt = *changes.updatedAt;
    if (changes.scope) copy.scope = *changes.scope;
    if (changes.folderId) {
        copy.folderId = *changes.folderId;
        // The held name belongs to the previous folder id, so it goes even when the same id is
        // given again.
        copy.folderName.reset();
    }
    if (changes.isImportant) copy.isImportant = *changes.isImportant;
    if (changes.createdByKind) copy.createdByKind = *changes.createdByKind;
    dropEmpty(copy.folderName);
    return copy;
}

DocDetail DocDetail::fromJSON(const nlohmann::json& json, const Support::CodingPath& path) {
    DocDetail detail = KeloWire::readFields<DocDetail>(json, path);
    dropEmpty(detail.folderName);
    return detail;
}

nlohmann::ordered_json DocDetail::toJSON() const {
    return KeloWire::writeFields(*this);
}

} // namespace KeloAPIKit
