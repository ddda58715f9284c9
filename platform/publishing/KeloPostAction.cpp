#include "platform/publishing/KeloPostAction.hpp"

namespace KeloAPIKit {
namespace {

struct Row {
    std::string_view raw, label;
};

constexpr std::array<Row, 4> rows{{
    {"draft", "Save draft"},
    {"submit", "Submit for approval"},
    {"schedule", "Schedule"},
    {"post_now", "Post now"},
}};

} // namespace

std::string_view KeloPostAction::rawValue() const { return rows[case_].raw; }

std::optional<KeloPostAction> KeloPostAction::fromRawValue(std::string_view raw) {
    for (const KeloPostAction action : allCases())
        if (action.rawValue() == raw) return action;
    return std::nullopt;
}

std::string_view KeloPostAction::label() const { return rows[case_].label; }

bool KeloPostAction::publishes() const { return case_ == schedule || case_ == postNow; }

const std::array<KeloPostAction, 4>& KeloPostAction::allCases() {
    static constexpr std::array<KeloPostAction, 4> cases{draft, submit, schedule, postNow};
    return cases;
}

} // namespace KeloAPIKit
