#pragma once

#include "platform/documents/PresentationsService.hpp"

namespace KeloAPIKit {

/// Presentations for a back end without them: every call throws KeloError::http(404) at once,
/// whatever its arguments, and nothing is sent. Stateless; any thread.
class UnavailablePresentationsService final : public PresentationsService {
public:
    using PresentationsService::list;
    using PresentationsService::update;

    PresentationPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& folderId,
                          const std::optional<std::string>& query, std::int64_t limit,
                          std::stop_token stop = {}) override;
    PresentationDetail get(const std::string& id, std::stop_token stop = {}) override;
    PresentationDetail create(const std::string& title, const std::optional<std::string>& content,
                              const std::optional<std::string>& folderId, std::stop_token stop = {}) override;
    PresentationDetail update(const std::string& id, const std::optional<std::string>& title,
                              const std::optional<std::optional<std::string>>& folderId,
                              const std::optional<std::string>& content, std::stop_token stop = {}) override;
    PresentationImportant setImportant(const std::string& id, bool important, std::stop_token stop = {}) override;
};

} // namespace KeloAPIKit
