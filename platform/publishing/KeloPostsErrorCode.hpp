#pragma once

#include <string_view>

namespace KeloAPIKit {

/// The codes the platform names posts refusals by, for comparing with KeloError::text() of a
/// rejected call; KeloError words each for the user.
struct KeloPostsErrorCode {
    static constexpr std::string_view featureDisabled = "feature_disabled";
    static constexpr std::string_view notFound = "not_found";
    static constexpr std::string_view forbidden = "forbidden";
    static constexpr std::string_view notYours = "not_yours";
    static constexpr std::string_view versionConflict = "version_conflict";
    static constexpr std::string_view invalidState = "invalid_state";
    static constexpr std::string_view emptyBody = "empty_body";
    static constexpr std::string_view unknownTarget = "unknown_target";
    static constexpr std::string_view mediaUnsupported = "media_unsupported";
};

} // namespace KeloAPIKit
