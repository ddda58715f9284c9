#pragma once

#include "platform/account/Workspace.hpp"
#include "support/coding/RecordCoding.hpp"

#include <vector>

namespace KeloAPIKit {

/// The workspace list, {"workspaces": [...]}; one row that does not read fails the whole list.
struct WorkspacesEnvelope {
    std::vector<Workspace> workspaces;

    bool operator==(const WorkspacesEnvelope&) const = default;

    static constexpr auto fields() { return std::tuple{Support::Field{"workspaces", &WorkspacesEnvelope::workspaces}}; }
};

/// The same list where it is also written (the in-memory back end's answers).
using WorkspacesListResponse = WorkspacesEnvelope;

} // namespace KeloAPIKit

// Coded once, in WorkspacesEnvelope.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::WorkspacesEnvelope>;
