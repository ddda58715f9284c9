#pragma once

#include "platform/documents/DocSummary.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One page of a document listing; the next page is asked for with `nextCursor`.
struct DocPage {
    std::vector<DocSummary> docs{};
    std::optional<std::int64_t> total{};
    std::optional<bool> hasMore{};
    std::optional<std::string> nextCursor{};

    bool operator==(const DocPage&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"docs", &DocPage::docs}, Field{"total", &DocPage::total},
                          Field{"has_more", &DocPage::hasMore}, Field{"next_cursor", &DocPage::nextCursor}};
    }
};

/// The rows of one of the user's workspaces, identified by `teamId`.
struct WorkspaceDocs {
    std::string teamId{};
    std::string workspaceName{};
    std::vector<DocSummary> docs{};
    std::optional<std::int64_t> total{};
    std::optional<std::int64_t> count{};

    bool operator==(const WorkspaceDocs&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"team_id", &WorkspaceDocs::teamId},
                          Field{"workspace_name", &WorkspaceDocs::workspaceName},
                          Field{"docs", &WorkspaceDocs::docs}, Field{"total", &WorkspaceDocs::total},
                          Field{"count", &WorkspaceDocs::count}};
    }
};

/// The answer of the all-workspaces listing. Decoded only.
struct AllWorkspacesDocsEnvelope {
    std::vector<WorkspaceDocs> workspaces{};
    bool operator==(const AllWorkspacesDocsEnvelope&) const = default;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"workspaces", &AllWorkspacesDocsEnvelope::workspaces}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DocPage.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocPage>;
extern template struct Support::RecordCoding<KeloAPIKit::WorkspaceDocs>;
extern template struct Support::RecordCoding<KeloAPIKit::AllWorkspacesDocsEnvelope>;
