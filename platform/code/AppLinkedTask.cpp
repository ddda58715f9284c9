#include "platform/code/AppLinkedTask.hpp"

namespace Support {

using KeloAPIKit::AppLinkedTask;
using KeloAPIKit::WireCoding;

nlohmann::ordered_json ValueCoding<AppLinkedTask>::write(const AppLinkedTask& task) {
    return WireCoding::writeFields(task);
}

AppLinkedTask ValueCoding<AppLinkedTask>::read(const nlohmann::json& json, const CodingPath& path) {
    AppLinkedTask task = WireCoding::readFields<AppLinkedTask>(json, path);
    task.id = WireCoding::firstString(json, {"task_id", "id"}, path);
    task.title = WireCoding::firstString(json, {"name", "title"}, path);
    return task;
}

} // namespace Support
