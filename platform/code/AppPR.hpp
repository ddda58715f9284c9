#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// One pull request of an app; identified by its number. A plain value; any thread.
struct AppPR {
    std::int64_t prNumber = 0;
    std::string title;
    std::string state; ///< free text; a listing filter compares it with an AppPRState's raw text
    std::string headBranch;
    std::string baseBranch;
    bool isIlko = false; ///< opened by the platform's agent
    std::optional<std::string> author;

    std::int64_t id() const { return prNumber; }

    static constexpr auto fields() {
        return std::tuple{Support::Field{"title", &AppPR::title, byDefault},
                          Support::Field{"state", &AppPR::state, byDefault},
                          Support::Field{"author", &AppPR::author},
                          Support::Field{"pr_number", &AppPR::prNumber, byDefault},
                          Support::Field{"head_branch", &AppPR::headBranch, byDefault},
                          Support::Field{"base_branch", &AppPR::baseBranch, byDefault},
                          Support::Field{"is_ilko", &AppPR::isIlko, byDefault}};
    }

    bool operator==(const AppPR&) const = default;
    static constexpr bool hashed = true;
};

/// The pull requests of one app; "prs" is required. Decoded only.
struct AppPRsEnvelope {
    std::vector<AppPR> prs;
    static constexpr auto fields() { return std::tuple{Support::Field{"prs", &AppPRsEnvelope::prs}}; }
};

/// The state filter of the pull-request listing; travels only as the "state" query item.
enum class AppPRState { open, closed, merged, all };

inline constexpr std::array allAppPRStates{AppPRState::open, AppPRState::closed, AppPRState::merged,
                                           AppPRState::all};

std::string_view rawText(AppPRState state);
/// The state of exactly its raw text; nullopt for any other text.
std::optional<AppPRState> appPRState(std::string_view text);

} // namespace KeloAPIKit

// Coded once, in AppPR.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::AppPR>;
extern template struct Support::RecordCoding<KeloAPIKit::AppPRsEnvelope>;
