/*
 * Builds, checks, edits and codes presentation records, in a full form with content and a shorter
 * summary form. One rule runs through all of it: an empty folder name is stored as no name,
 * applied in both constructors, after both JSON reads and at the end of updated(). A detail
 * narrows to a summary through summary(), and a summary to a general document row through
 * docSummary(). checkedTitle stands apart from these and reports bad input by throwing KeloError.
 */
#include "platform/publishing/PresentationDetail.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

namespace KeloAPIKit {

// Theme, aspect, slide count and the two addresses are not carried over. The document type and
// wire kind are fixed, as every row made here is a presentation.
DocSummary PresentationSummary::docSummary() const {
    DocSummary row;
    row.id = id;
    row.title = title;
    row.folderId = folderId;
    row.folderName = folderName;
    row.updatedAt = updatedAt;
    row.status = status;
    row.docType = "presentation";
    row.slug = slug;
    row.isImportant = isImportant;
    row.createdByKind = createdByKind;
    row.wireKind = "deck";
    return row;
}
namespace {

// Only a name of length zero is dropped; one made of spaces stays.
void dropEmptyFolderName(std::optional<std::string>& name) {
    if (name && name->empty()) name.reset();
}

// Limits count what a reader sees as characters: an accented letter or a flag is one, however
// many bytes or code points it takes.
bool exceeds(std::string_view text, std::size_t limit) { return Support::Text::graphemeCount(text) > limit; }

} // namespace

PresentationSummary::PresentationSummary(std::string id, std::string slug, std::string title, std::string theme,
                                         std::string aspect, std::string status, std::int64_t slideCount,
                                         std::string updatedAt, std::string url, std::string presentUrl,
                                         std::optional<std::string> folderId, std::optional<std::string> folderName,
                                         bool isImportant, std::optional<std::string> createdByKind)
    : id(std::move(id)), slug(std::move(slug)), title(std::move(title)), theme(std::move(theme)),
      aspect(std::move(aspect)), status(std::move(status)), slideCount(slideCount), updatedAt(std::move(updatedAt)),
      url(std::move(url)), presentUrl(std::move(presentUrl)), folderId(std::move(folderId)),
      folderName(std::move(folderName)), isImportant(isImportant), createdByKind(std::move(createdByKind)) {
    // The parameter of the same name hides the member and has already been moved from, so this->
    // is needed to reach the stored name.
    dropEmptyFolderName(this->folderName);
}

PresentationDetail::PresentationDetail(std::string id, std::string slug, std::string title, std::string content,
                                       std::string theme, std::string aspect, std::string status,
                                       std::int64_t slideCount, std::string updatedAt, std::string createdAt,
                                       std::string url, std::string presentUrl, std::optional<std::string> folderId,
                                       std::optional<std::string> folderName, bool isImportant,
                                       std::optional<std::string> createdByKind)
    : id(std::move(id)), slug(std::move(slug)), title(std::move(title)), content(std::move(content)),
      theme(std::move(theme)), aspect(std::move(aspect)), status(std::move(status)), slideCount(slideCount),
      updatedAt(std::move(updatedAt)), createdAt(std::move(createdAt)), url(std::move(url)),
      presentUrl(std::move(presentUrl)), folderId(std::move(folderId)), folderName(std::move(folderName)),
      isImportant(isImportant), createdByKind(std::move(createdByKind)) {
    dropEmptyFolderName(this->folderName);
}

// Returns the trimmed title, or nullopt when no title was given. Content is only measured, neither
// trimmed nor returned. The title is checked first, so when both are bad the caller sees
// "invalid_title".
std::optional<std::string> PresentationDetail::checkedTitle(const std::optional<std::string>& title,
                                                            const std::optional<std::string>& content) {
    std::optional<std::string> trimmed;
    if (title) {
        trimmed = std::string(Support::UnicodeSpace::trimmed(*title));
        // The length is measured after trimming, so surrounding white space does not count against
        // the limit, and a title of white space alone is rejected as empty. A title of exactly
        // maxTitleLength characters passes.
        if (trimmed->empty() || exceeds(*trimmed, maxTitleLength)) throw KeloError::rejected(400, "invalid_title");
    }
    if (content && exceeds(*content, maxContentLength)) throw KeloError::rejected(400, "content_too_long");
    return trimmed;
}

// Leaves out content and createdAt. The arguments are positional and many neighbours are strings,
// so two swapped ones would still compile; keep them in the constructor's order.
PresentationSummary PresentationDetail::summary() const {
    return PresentationSummary{id,  slug,       title,    theme,      aspect,      status,       slideCount,
                               updatedAt, url, presentUrl, folderId, folderName, isImportant, createdByKind};
}

// Returns a changed copy and leaves this record alone. A field not set in the update keeps its
// value. Values are copied as given: the trimming and limits of checkedTitle are not applied here.
PresentationDetail PresentationDetail::updated(const Update& update) const {
    PresentationDetail copy = *this;
    if (update.title) copy.title = *update.title;
    if (update.content) copy.content = *update.content;
    if (update.updatedAt) copy.updatedAt = *update.updatedAt;
    if (update.isImportant) copy.isImportant = *update.isImportant;
    if (update.slideCount) copy.slideCount = *update.slideCount;
    // The folder name has two levels of optional: the outer says whether the update mentions it,
    // the inner whether there is a name. A new folder id without a name therefore clears the old
    // name, while a name on its own changes the name and keeps the folder id.
    if (update.folderId) {
        copy.folderId = *update.folderId;
        // Moving to another folder without naming it must not keep the old folder's name.
        copy.folderName = update.folderName.value_or(std::nullopt);
    } else if (update.folderName) {
        copy.folderName = *update.folderName;
    }
    if (update.createdByKind) copy.createdByKind = *update.createdByKind;
    // Runs after both branches, so an update that sets the name to "" ends with no name, whether
    // or not the folder changed.
    dropEmptyFolderName(copy.folderName);
    return copy;
}

nlohmann::ordered_json PresentationDetail::toJSON() const { return KeloWire::writeFields(*this); }

PresentationDetail PresentationDetail::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    PresentationDetail detail = KeloWire::readFields<PresentationDetail>(json, at);
    // The name is normalised after the fields are read, so a record decoded with an empty folder
    // name holds the same form as one built by the constructor.
    dropEmptyFolderName(detail.folderName);
    return detail;
}

nlohmann::ordered_json PresentationSummary::toJSON() const { return KeloWire::writeFields(*this); }

PresentationSummary PresentationSummary::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    PresentationSummary row = KeloWire::readFields<PresentationSummary>(json, at);
    dropEmptyFolderName(row.folderName);
    return row;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::PresentationPage>;
// The summary and the detail are not instantiated here: they code through their own toJSON and
// fromJSON above, where the folder name rule is applied.
template struct Support::RecordCoding<KeloAPIKit::PresentationImportant>;
