#include "platform/code/AppPR.hpp"

#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

std::string_view rawText(AppPRState state) {
    switch (state) {
    case AppPRState::open: return "open";
    case AppPRState::closed: return "closed";
    case AppPRState::merged: return "merged";
    case AppPRState::all: break;
    }
    return "all";
}

std::optional<AppPRState> appPRState(std::string_view text) {
    for (AppPRState state : allAppPRStates)
        if (rawText(state) == text) return state;
    return std::nullopt;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::AppPR>;
template struct Support::RecordCoding<KeloAPIKit::AppPRsEnvelope>;
