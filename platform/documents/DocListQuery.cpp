/*
 * Maps the sort key and direction of a listing to their wire texts and back, matching exactly and
 * giving nullopt for other text.
 */
#include "platform/documents/DocListQuery.hpp"

namespace KeloAPIKit {

std::string_view rawValue(DocListSort sort) {
    switch (sort) {
    case DocListSort::updated:
        return "updated";
    case DocListSort::opened:
        return "opened";
    case DocListSort::agentReads:
        return "agent_reads";
    }
    return "updated";
}

std::optional<DocListSort> fromRawValue(std::string_view text, DocListSort*) {
    // The keys are listed by hand, so one added to DocListSort must be added here too, or its text
    // will not read back.
    for (DocListSort sort : {DocListSort::updated, DocListSort::opened, DocListSort::agentReads})
        if (rawValue(sort) == text) return sort;
    return std::nullopt;
}

std::string_view rawValue(DocListOrder order) {
    return order == DocListOrder::oldest ? "oldest" : "newest";
}

std::optional<DocListOrder> fromRawValue(std::string_view text, DocListOrder*) {
    if (text == "newest") return DocListOrder::newest;
    if (text == "oldest") return DocListOrder::oldest;
    return std::nullopt;
}

} // namespace KeloAPIKit
