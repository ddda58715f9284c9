#include "platform/devices/AgentRequestBody.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

std::string AgentRequestBody::bodyText() const {
    const std::string compact = KeloWire::encode(*this).dump();
    // Compact JSON has "/" only inside strings, so each one is escaped as the platform's own
    // clients write it.
    std::string out;
    out.reserve(compact.size());
    for (const char c : compact) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::AgentChatMessage>;
template struct Support::RecordCoding<KeloAPIKit::RepoContext>;
template struct Support::RecordCoding<KeloAPIKit::IlkoPageContext>;
template struct Support::RecordCoding<KeloAPIKit::AgentRequestBody>;
