/*
 * Gathers the lists of the documents home into one record, with documents as DocSummary rows and
 * folders as Folder values.
 */
#pragma once

#include "platform/documents/DocSummary.hpp"
#include "platform/documents/Folder.hpp"
#include "support/coding/RecordCoding.hpp"

#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// The documents home; every list may be missing.
struct DocHome {
    std::vector<DocSummary> starred{};
    std::vector<Folder> suggestedFolders{};
    std::vector<DocSummary> recent{};

    bool operator==(const DocHome&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        // A missing list decodes as an empty one, so a caller cannot tell "not sent" from "nothing
        // to show".
        return std::tuple{Field{"starred", &DocHome::starred, Presence::defaulted},
                          Field{"suggested_folders", &DocHome::suggestedFolders, Presence::defaulted},
                          Field{"recent", &DocHome::recent, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DocHome.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocHome>;
