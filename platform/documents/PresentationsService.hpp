#pragma once

#include "platform/publishing/PresentationDetail.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace KeloAPIKit {

/// The platform's service for presentations (slide decks kept as workspace items), as the back
/// end hands it out (live, in memory or unavailable). Held as std::shared_ptr; any thread. Every
/// call blocks and throws KeloError; a title or content beyond PresentationDetail's limits is
/// refused before any request (checkedTitle).
class PresentationsService {
public:
    virtual ~PresentationsService() = default;
    /// One page of at most `limit` presentations (clamped to 1…50), after `cursor`, in
    /// `folderId`, matching `query`; an absent or empty text does not narrow the page.
    virtual PresentationPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& folderId,
                                  const std::optional<std::string>& query, std::int64_t limit,
                                  std::stop_token stop = {}) = 0;
    virtual PresentationDetail get(const std::string& id, std::stop_token stop = {}) = 0;
    /// A new presentation; an absent or empty folder id files it nowhere.
    virtual PresentationDetail create(const std::string& title, const std::optional<std::string>& content,
                                      const std::optional<std::string>& folderId, std::stop_token stop = {}) = 0;
    /// Changes what is given and keeps the rest. `folderId` given as an empty optional takes the
    /// presentation out of its folder.
    virtual PresentationDetail update(const std::string& id, const std::optional<std::string>& title,
                                      const std::optional<std::optional<std::string>>& folderId,
                                      const std::optional<std::string>& content, std::stop_token stop = {}) = 0;
    virtual PresentationImportant setImportant(const std::string& id, bool important, std::stop_token stop = {}) = 0;
};

} // namespace KeloAPIKit
