#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <array>
#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// One support request of the account; every key is required.
struct SupportRequest {
    /// The categories the in-memory back end accepts; the live service sends any category.
    static constexpr std::array<std::string_view, 3> categories{"general", "technical", "account"};

    std::string id;
    std::string subject;
    std::string category;
    std::string status;
    /// The server's text, not read as a date.
    std::string createdAt;

    bool operator==(const SupportRequest&) const = default;

    static constexpr auto fields() {
        using R = SupportRequest;
        return std::tuple{Support::Field{"id", &R::id}, Support::Field{"subject", &R::subject},
                          Support::Field{"category", &R::category}, Support::Field{"status", &R::status},
                          Support::Field{"created_at", &R::createdAt}};
    }
};

} // namespace KeloAPIKit

// Coded once, in SupportRequest.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::SupportRequest>;
