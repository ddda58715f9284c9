#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordHash.hpp"

#include <optional>
#include <string>

namespace KeloAPIKit {

/// One row of an app's commit log; identified by `sha`. A plain value; any thread.
struct CodeCommitInfo {
    std::string sha;
    std::string shortSha; ///< as the server wrote it, else the first 8 characters of sha
    std::string author;
    std::string timestamp; ///< the server's text, not parsed
    std::string subject;

    /// A row whose short sha, when not given, is the first 8 characters of `sha`.
    static CodeCommitInfo make(std::string sha, std::optional<std::string> shortSha, std::string author,
                               std::string timestamp, std::string subject);
    const std::string& id() const { return sha; }

    static constexpr auto fields() {
        return std::tuple{Support::Field{"sha", &CodeCommitInfo::sha, byDefault},
                          Support::Field{"author", &CodeCommitInfo::author, byDefault},
                          Support::Field{"timestamp", &CodeCommitInfo::timestamp, byDefault},
                          Support::Field{"subject", &CodeCommitInfo::subject, byDefault},
                          Support::Field{"short_sha", &CodeCommitInfo::shortSha, byDefault}};
    }

    bool operator==(const CodeCommitInfo&) const = default;
    static constexpr bool hashed = true;
};

} // namespace KeloAPIKit

/// A missing or null "short_sha" reads as the first 8 characters of the decoded sha.
template <> struct Support::ValueCoding<KeloAPIKit::CodeCommitInfo> {
    static nlohmann::ordered_json write(const KeloAPIKit::CodeCommitInfo& info);
    static KeloAPIKit::CodeCommitInfo read(const nlohmann::json& json, const CodingPath& path);
};
