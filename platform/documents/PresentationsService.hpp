#pragma once

#include "platform/publishing/PresentationDetail.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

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

    // Shorthands through the calls above; an implementation that overrides a name adds
    // `using PresentationsService::name;` to keep them callable on it.

    /// The first page of 50, unnarrowed.
    PresentationPage list(std::stop_token stop = {}) {
        return list(std::nullopt, std::nullopt, std::nullopt, 50, stop);
    }
    /// A page of 50 after `cursor`, in `folderId`, without a search text.
    PresentationPage list(const std::optional<std::string>& cursor, const std::optional<std::string>& folderId,
                          std::stop_token stop = {}) {
        return list(cursor, folderId, std::nullopt, 50, stop);
    }
    /// Files the presentation in `folderId`; an absent one takes it out of its folder.
    PresentationDetail update(const std::string& id, const std::optional<std::string>& folderId,
                              std::stop_token stop = {}) {
        return update(id, std::nullopt, std::optional<std::optional<std::string>>(std::in_place, folderId),
                      std::nullopt, stop);
    }
    /// Changes the title and content given and leaves the folder as it is.
    PresentationDetail update(const std::string& id, const std::optional<std::string>& title,
                              const std::optional<std::string>& content, std::stop_token stop = {}) {
        return update(id, title, std::nullopt, content, stop);
    }
};

} // namespace KeloAPIKit
