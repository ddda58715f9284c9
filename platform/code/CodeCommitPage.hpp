#pragma once

#include "platform/code/CodeCommitInfo.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// One page of an app's commit log on one ref. A plain value; any thread.
struct CodeCommitPage {
    std::string ref;
    std::int64_t page = 1; ///< counted from 1
    bool hasMore = false;
    std::vector<CodeCommitInfo> commits; ///< in the order received

    static constexpr auto fields() {
        return std::tuple{Support::Field{"ref", &CodeCommitPage::ref, byDefault},
                          Support::Field{"page", &CodeCommitPage::page, byDefault},
                          Support::Field{"commits", &CodeCommitPage::commits, byDefault},
                          Support::Field{"has_more", &CodeCommitPage::hasMore, byDefault}};
    }

    bool operator==(const CodeCommitPage&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in CodeCommitPage.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::CodeCommitPage>;
