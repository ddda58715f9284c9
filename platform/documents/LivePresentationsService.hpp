#pragma once

#include "platform/documents/PresentationsService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// PresentationsService over "/api/presentations" through the back end's client: one request per
/// call, each decoded record handed on unchanged. Holds nothing but the client: any thread.
class LivePresentationsService final : public LiveService<PresentationsService> {
public:
    using LiveService::LiveService;

    /// Query items in the order limit, cursor, folder_id, q (trimmed).
    PresentationPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& folderId,
                          const std::optional<std::string>& query, std::int64_t limit, std::stop_token stop = {}) override;
    PresentationDetail get(const std::string& id, std::stop_token stop = {}) override;
    PresentationDetail create(const std::string& title, const std::optional<std::string>& content,
                              const std::optional<std::string>& folderId, std::stop_token stop = {}) override;
    /// Sends only what is given (the empty object when nothing is); an empty folder id given
    /// is sent as it is.
    PresentationDetail update(const std::string& id, const std::optional<std::string>& title,
                              const std::optional<std::optional<std::string>>& folderId,
                              const std::optional<std::string>& content, std::stop_token stop = {}) override;
    PresentationImportant setImportant(const std::string& id, bool important, std::stop_token stop = {}) override;
};

} // namespace KeloAPIKit
