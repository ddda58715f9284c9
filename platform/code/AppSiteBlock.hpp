#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// One block of a document's block structure (an app's site document or any workspace
/// document). A plain value; any thread.
struct AppSiteBlock {
    std::optional<std::string> id;
    std::string kind;
    std::optional<std::string> route; ///< the page that holds the block
    std::int64_t depth = 0;           ///< nesting depth
    std::vector<std::int64_t> lines;  ///< 1-based: first line, then last line

    /// The first line; 0 without lines.
    std::int64_t startLine() const { return lines.empty() ? 0 : lines[0]; }
    /// The second line when there are two or more, else startLine().
    std::int64_t endLine() const { return lines.size() >= 2 ? lines[1] : startLine(); }

    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &AppSiteBlock::id}, Support::Field{"kind", &AppSiteBlock::kind},
                          Support::Field{"route", &AppSiteBlock::route}, Support::Field{"depth", &AppSiteBlock::depth},
                          Support::Field{"lines", &AppSiteBlock::lines}};
    }

    bool operator==(const AppSiteBlock&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in AppSiteBlock.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AppSiteBlock>;
