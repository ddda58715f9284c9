#pragma once

#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/JSONValueCoding.hpp"
#include "platform/publishing/KeloPost.hpp"
#include "platform/publishing/KeloPostMedia.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// The body of a new post; the posts service adds the create action as "action".
struct KeloPostDraft {
    std::string body;
    std::vector<KeloPostTarget> targets;
    std::vector<KeloPostMediaRef> media;
    std::optional<std::string> scheduledAt;
    std::optional<JSONValue> overrides;

    bool operator==(const KeloPostDraft&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        using T = KeloPostDraft;
        return std::tuple{Field{"body", &T::body}, Field{"targets", &T::targets}, Field{"media", &T::media},
                          Field{"overrides", &T::overrides}, Field{"scheduled_at", &T::scheduledAt}};
    }
};

/// The body of an edit: only the fields that are set travel (an empty list as []), and the
/// service adds "version". An absent field is left out, so a patch cannot clear the scheduled
/// time or the overrides.
struct KeloPostPatch {
    std::optional<std::string> body;
    std::optional<std::vector<KeloPostTarget>> targets;
    std::optional<std::vector<KeloPostMediaRef>> media;
    std::optional<std::string> scheduledAt;
    std::optional<JSONValue> overrides;

    bool operator==(const KeloPostPatch&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        using T = KeloPostPatch;
        return std::tuple{Field{"body", &T::body}, Field{"targets", &T::targets}, Field{"media", &T::media},
                          Field{"overrides", &T::overrides}, Field{"scheduled_at", &T::scheduledAt}};
    }
};

} // namespace KeloAPIKit

// Coded once, in KeloPostDraft.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloPostDraft>;
extern template struct Support::RecordCoding<KeloAPIKit::KeloPostPatch>;
