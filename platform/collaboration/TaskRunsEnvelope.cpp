#include "platform/collaboration/TaskEnvelopes.hpp"

#include "platform/foundation/KeloWire.hpp"

namespace KeloAPIKit {

nlohmann::ordered_json TaskRunsEnvelope::toJSON() const { return KeloWire::writeFields(*this); }

TaskRunsEnvelope TaskRunsEnvelope::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    if (json.is_array()) {
        try {
            return {Support::RecordCoder::read<std::vector<TaskRun>>(json, at, KeloWire::options)};
        } catch (const Support::CodingError&) {
            // Not a list of runs after all: the object form reports what is wrong.
        }
    }
    return KeloWire::readFields<TaskRunsEnvelope>(json, at);
}

} // namespace KeloAPIKit
