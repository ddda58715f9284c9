#pragma once

#include "platform/collaboration/SearchHit.hpp"
#include "platform/documents/SearchService.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The workspace-wide search of the in-memory back end: one query over documents, tasks, apps,
/// conversations, devices and uploaded files, as a flat list of hits. Reads only. Holds
/// nothing of its own; any thread. Throws KeloError::unauthorized without a stored token pair.
class MemorySearchService : public SearchService {
public:
    MemorySearchService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// The records of the kinds asked for (400 "invalid_types" for a list it cannot read)
    /// whose fields hold the query, ignoring case but not trimmed, kind by kind in a fixed
    /// order (documents, tasks, apps, messages, files, devices) and stored order within one;
    /// the first `limit` of them (50 without one, none below 1). An empty query finds nothing.
    std::vector<SearchHit> search(const std::string& query, const std::optional<std::string>& types,
                                  const std::optional<std::int64_t>& limit, std::stop_token stop = {});

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
