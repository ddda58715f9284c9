#pragma once

#include "platform/documents/DocKind.hpp"
#include "platform/documents/RawValueCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// The sort key of a document listing.
enum class DocListSort { updated, opened, agentReads };
/// "updated", "opened", "agent_reads".
std::string_view rawValue(DocListSort sort);
std::optional<DocListSort> fromRawValue(std::string_view text, DocListSort*);

/// The direction of a document listing.
enum class DocListOrder { newest, oldest };
/// "newest", "oldest".
std::string_view rawValue(DocListOrder order);
std::optional<DocListOrder> fromRawValue(std::string_view text, DocListOrder*);

/// The creator kinds the server records on a document (its "created_by_kind").
struct DocCreatedBy {
    static constexpr std::string_view user = "user";
    static constexpr std::string_view agent = "agent";
};

/// The request for one page of a document listing, kept exactly as given: nothing is trimmed,
/// defaulted or clamped here (the documents service decides what it sends). An absent text and
/// an empty one are different queries. Never written as JSON.
struct DocListQuery {
    /// The folder id that asks for the documents in no folder.
    static constexpr std::string_view unfiledFolderID = "unfiled";

    std::optional<std::string> cursor{};   ///< the previous page's next cursor; absent for the first
    std::optional<std::string> docType{};  ///< only documents of exactly this document type
    std::optional<std::string> folderID{}; ///< only documents in this folder
    std::int64_t limit = 0;
    std::optional<DocListSort> sort{};   ///< absent: by last update
    std::optional<DocListOrder> order{}; ///< absent: newest first
    std::optional<bool> important{};
    std::optional<std::string> createdBy{}; ///< one of DocCreatedBy
    std::optional<bool> filed{};
    std::optional<DocKind> kind{};
    std::optional<bool> archived{};

    bool operator==(const DocListQuery&) const = default;
};

} // namespace KeloAPIKit
