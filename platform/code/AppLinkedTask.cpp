/*
 * Codes a linked task through the shared field list, then settles the two members that may arrive
 * under either of two keys.
 */
#include "platform/code/AppLinkedTask.hpp"

namespace Support {

using KeloAPIKit::AppLinkedTask;
using KeloAPIKit::KeloWire;

nlohmann::ordered_json ValueCoding<AppLinkedTask>::write(const AppLinkedTask& task) {
    return KeloWire::writeFields(task);
}

AppLinkedTask ValueCoding<AppLinkedTask>::read(const nlohmann::json& json, const CodingPath& path) {
    // Both members are defaulted in the list, so a missing "task_id" or "name" does not fail here,
    // before the alternate keys are tried.
    AppLinkedTask task = KeloWire::readFields<AppLinkedTask>(json, path);
    task.id = KeloWire::firstString(json, {"task_id", "id"}, path);
    task.title = KeloWire::firstString(json, {"name", "title"}, path);
    return task;
}

} // namespace Support
