/*
 * Builds the trail of a folder and reads and writes it as JSON. Decoding takes the declared fields
 * first and then, when no folder came, makes one from a bare id, so folderId() and path() work
 * alike for both shapes of answer. The hash and the template instantiations at the end serve the
 * code that includes the header.
 */
#include "platform/documents/FolderCrumbs.hpp"

#include "platform/documents/HashCombine.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

std::string FolderCrumbs::folderId() const {
    return folder ? folder->id : std::string();
}

std::vector<FolderCrumb> FolderCrumbs::path() const {
    std::vector<FolderCrumb> steps = crumbs;
    if (folder) steps.push_back(FolderCrumb{folder->id, folder->name});
    return steps;
}

FolderCrumbs FolderCrumbs::fromJSON(const nlohmann::json& json, const Support::CodingPath& path) {
    FolderCrumbs answer = KeloWire::readFields<FolderCrumbs>(json, path);
    // A full "folder" wins when both keys are there. From {"folder_id": "f1"} alone, folderId()
    // gives "f1" and path() holds one step with that id.
    if (!answer.folder && !KeloWire::isAbsent(json, "folder_id")) {
        // The key is pushed on a copy of the path, so a decoding error points at "folder_id".
        Support::CodingPath at = path;
        at.push(std::string("folder_id"));
        Folder placeholder;
        placeholder.id = Support::RecordCoder::read<std::string>(json.at("folder_id"), at, KeloWire::options);
        placeholder.icon = "folder";
        answer.folder = std::move(placeholder);
    }
    return answer;
}

nlohmann::ordered_json FolderCrumbs::toJSON() const {
    return KeloWire::writeFields(*this);
}

} // namespace KeloAPIKit

std::size_t std::hash<KeloAPIKit::FolderCrumb>::operator()(const KeloAPIKit::FolderCrumb& crumb) const {
    std::size_t seed = 0;
    // Hashes the same two fields that operator== compares, so equal crumbs hash alike.
    KeloAPIKit::hashCombine(seed, crumb.id);
    KeloAPIKit::hashCombine(seed, crumb.name);
    return seed;
}

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::FolderCrumb>;
template struct Support::RecordCoding<KeloAPIKit::FoldersEnvelope>;
template struct Support::RecordCoding<KeloAPIKit::FolderCreated>;
template struct Support::RecordCoding<KeloAPIKit::FolderDeleted>;
