#pragma once

#include "platform/foundation/CredentialStore.hpp"
#include "platform/documents/PresentationsService.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/publishing/PresentationDetail.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace KeloAPIKit {

/// The presentations service of the in-memory back end: the workspace's slide decks, listed a
/// page at a time, made, changed and starred with the server's checks and change events.
/// Holds nothing of its own; any thread. Every call first checks that a token pair is stored
/// (KeloError::unauthorized, nothing changed); refusals are KeloError::rejected, with nothing
/// changed.
class MemoryPresentationsService : public PresentationsService {
public:
    /// What an update does to the folder: nullopt keeps it, a nullopt inside unfiles the
    /// presentation, an id files it there.
    using FolderChange = std::optional<std::optional<std::string>>;

    MemoryPresentationsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// Newest first, in one folder ("unfiled": in none) and holding the query in title or
    /// content when given; pages of 1…50 from the offset the cursor gives (0 for none, for one
    /// that is not a number and for a negative one).
    PresentationPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& folderId,
                          const std::optional<std::string>& query, std::int64_t limit, std::stop_token stop = {});
    /// By id or slug.
    PresentationDetail get(const std::string& key, std::stop_token stop = {});
    /// A new draft deck "p-<n>" (one cover slide without content), filed in the folder given or
    /// where new documents go.
    PresentationDetail create(const std::string& title, const std::optional<std::string>& content,
                              const std::optional<std::string>& folderId, std::stop_token stop = {});
    PresentationDetail update(const std::string& key, const std::optional<std::string>& title,
                              const FolderChange& folder, const std::optional<std::string>& content,
                              std::stop_token stop = {});
    PresentationImportant setImportant(const std::string& key, bool important, std::stop_token stop = {});

private:
    PresentationDetail change(const std::string& key, const std::optional<std::string>& title,
                              const FolderChange& folder, const std::optional<std::string>& content,
                              std::optional<bool> important);

    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
