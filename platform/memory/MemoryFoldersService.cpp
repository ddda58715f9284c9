/*
 * Checks the caller and the input of each folder request, then hands the work to MemoryFolderTree
 * inside withSeed or withTurn. The credential check comes first in every operation, ahead of any
 * name or id check. Depths and counts are computed by folderTree for each listing, so create and
 * fetchCrumbs answer from a fresh listing rather than from the stored records.
 */
#include "platform/memory/MemoryFoldersService.hpp"

#include "platform/documents/FolderTree.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/memory/MemoryFolderTree.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

namespace KeloAPIKit {

namespace {

// Trims before measuring, so outer spaces don't count towards the limit. The length is in
// graphemes: a letter with a combining accent counts once. A name of 200 passes, one of 201 is
// refused, and so is one of spaces alone.
std::string checkedFolderName(const std::string& name) {
    const std::string_view trimmed = Support::UnicodeSpace::trimmed(name);
    if (trimmed.empty() || Support::Text::graphemeCount(trimmed) > 200) throw KeloError::rejected(400, "invalid_name");
    return std::string(trimmed);
}

// Turns an empty id into an absent one, so that create and move take it as the top level instead
// of looking for a folder with an empty id.
std::optional<std::string> nonEmpty(const std::optional<std::string>& id) {
    return id && !id->empty() ? id : std::nullopt;
}

} // namespace

MemoryFoldersService::MemoryFoldersService(std::shared_ptr<MemoryState> state,
                                           std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

std::vector<Folder> MemoryFoldersService::list(std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return MemoryFolderTree::folderTree(seed); });
}

Folder MemoryFoldersService::create(const std::string& name, const std::optional<std::string>& parentId,
                                    std::stop_token) {
    gate_.check();
    std::string trimmed = checkedFolderName(name);
    const std::optional<std::string> parent = nonEmpty(parentId);
    const Folder made = state_->withTurn([&](MemoryState::Turn& turn) {
        // Checked in the same turn that appends, because createFolder doesn't check the parent
        // itself; in a separate turn the parent could be deleted in between.
        if (parent && !FolderTree::findFolder(*parent, turn.seed.folders)) {
            throw KeloError::rejected(400, "unknown_folder");
        }
        return MemoryFolderTree::createFolder(turn, std::move(trimmed), parent, false);
    });
    // A second read after the turn has ended. If the new folder is no longer listed by then, the
    // record from createFolder is answered instead.
    const std::vector<Folder> listed =
        state_->withSeed([](const MemorySeed& seed) { return MemoryFolderTree::folderTree(seed); });
    return FolderTree::findFolder(made.id, listed).value_or(made);
}

void MemoryFoldersService::rename(const std::string& id, const std::string& name, std::stop_token) {
    gate_.check();
    std::string trimmed = checkedFolderName(name);
    const bool renamed = state_->withTurn(
        [&](MemoryState::Turn& turn) { return MemoryFolderTree::renameFolder(turn, id, std::move(trimmed)); });
    // renameFolder reports a missing id by its result, not by throwing, so the refusal is made
    // here.
    if (!renamed) throw KeloError::rejected(404, "not_found");
}

void MemoryFoldersService::move(const std::string& id, const std::optional<std::string>& parentId, std::stop_token) {
    gate_.check();
    state_->withTurn([&](MemoryState::Turn& turn) { MemoryFolderTree::moveFolder(turn, id, nonEmpty(parentId)); });
}

void MemoryFoldersService::remove(const std::string& id, std::stop_token) {
    gate_.check();
    state_->withTurn([&](MemoryState::Turn& turn) { MemoryFolderTree::deleteFolder(turn, id); });
}

FolderCrumbs MemoryFoldersService::fetchCrumbs(const std::string& id, std::stop_token) {
    gate_.check();
    // One listing serves both lookups, so the folder and its ancestors come from the same state.
    const std::vector<Folder> listed =
        state_->withSeed([](const MemorySeed& seed) { return MemoryFolderTree::folderTree(seed); });
    std::optional<Folder> folder = FolderTree::findFolder(id, listed);
    if (!folder) throw KeloError::rejected(404, "not_found");
    return FolderCrumbs{std::move(folder), FolderTree::crumbs(id, listed)};
}

std::vector<Folder> MemoryFoldersService::suggested(bool includeAgent, std::stop_token) {
    gate_.check();
    return state_->withTurn(
        [&](const MemoryState::Turn& turn) { return MemoryFolderTree::suggestedFolders(turn, includeAgent); });
}

} // namespace KeloAPIKit
