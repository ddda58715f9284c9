#pragma once

#include "support/coding/ValueCoding.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace KeloAPIKit {

/// What creating a post does with it. A plain value: any thread.
class KeloPostAction {
public:
    enum Case { draft, submit, schedule, postNow };

    constexpr KeloPostAction(Case value) : case_(value) {}
    constexpr operator Case() const { return case_; }

    /// The wire word: "draft", "submit", "schedule", "post_now".
    std::string_view rawValue() const;
    /// The action whose wire word is exactly `raw`; nullopt otherwise (labels included).
    static std::optional<KeloPostAction> fromRawValue(std::string_view raw);
    /// What the user reads ("Submit for approval").
    std::string_view label() const;
    /// Schedule and post now: the actions that lead to publishing.
    bool publishes() const;

    static const std::array<KeloPostAction, 4>& allCases();

private:
    Case case_;
};

} // namespace KeloAPIKit

template <> struct std::hash<KeloAPIKit::KeloPostAction> {
    std::size_t operator()(KeloAPIKit::KeloPostAction action) const noexcept {
        return std::hash<std::string_view>{}(action.rawValue());
    }
};

/// An action on its own is one JSON string, its wire word; any other word fails.
template <> struct Support::ValueCoding<KeloAPIKit::KeloPostAction> {
    static nlohmann::json write(KeloAPIKit::KeloPostAction action);
    static KeloAPIKit::KeloPostAction read(const nlohmann::json& json, const CodingPath& path);
};
