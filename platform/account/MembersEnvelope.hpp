#pragma once

#include "platform/account/WorkspaceMember.hpp"
#include "support/coding/RecordCoding.hpp"

#include <vector>

namespace KeloAPIKit {

/// The member list of the current workspace, {"members": [...]}.
struct MembersEnvelope {
    std::vector<WorkspaceMember> members;

    bool operator==(const MembersEnvelope&) const = default;

    static constexpr auto fields() { return std::tuple{Support::Field{"members", &MembersEnvelope::members}}; }
};

} // namespace KeloAPIKit

// Coded once, in MembersEnvelope.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::MembersEnvelope>;
