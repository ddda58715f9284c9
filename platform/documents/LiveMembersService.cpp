/*
 * Asks for the members in one GET and unwraps the envelope, so callers see only the list.
 */
#include "platform/documents/LiveMembersService.hpp"

#include "platform/account/MembersEnvelope.hpp"

namespace KeloAPIKit {

std::vector<WorkspaceMember> LiveMembersService::list(std::stop_token stop) {
    return client_->get<MembersEnvelope>("/api/members", {}, stop).members;
}

} // namespace KeloAPIKit
