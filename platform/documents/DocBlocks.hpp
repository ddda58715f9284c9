#pragma once

#include "platform/code/AppSiteBlock.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

// Both answers take a default for every missing or null key, and fail on a present value of
// the wrong type, except "blocks": a block list that cannot be read is empty and the rest of
// the answer stands.

/// The server's answer to one block edit.
struct DocBlockEdited {
    std::string docId{};
    std::string blockId{};
    std::string op{}; ///< the operation as the server names it
    std::int64_t version = 0;
    std::optional<std::string> title{};
    LenientList<AppSiteBlock> blocks{};

    bool operator==(const DocBlockEdited&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"doc_id", &DocBlockEdited::docId, Presence::defaulted},
                          Field{"block_id", &DocBlockEdited::blockId, Presence::defaulted},
                          Field{"op", &DocBlockEdited::op, Presence::defaulted},
                          Field{"version", &DocBlockEdited::version, Presence::defaulted},
                          Field{"title", &DocBlockEdited::title},
                          Field{"blocks", &DocBlockEdited::blocks, Presence::defaulted}};
    }
};

/// The blocks of one document, with the routes of its pages.
struct DocBlocks {
    std::string docId{};
    std::int64_t version = 0;
    std::vector<std::string> routes{};
    LenientList<AppSiteBlock> blocks{};

    bool operator==(const DocBlocks&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"doc_id", &DocBlocks::docId, Presence::defaulted},
                          Field{"version", &DocBlocks::version, Presence::defaulted},
                          Field{"routes", &DocBlocks::routes, Presence::defaulted},
                          Field{"blocks", &DocBlocks::blocks, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DocBlocks.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocBlockEdited>;
extern template struct Support::RecordCoding<KeloAPIKit::DocBlocks>;
