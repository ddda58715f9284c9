/*
 * Codes the record by its field table, then repairs two values after reading; writing applies no
 * repair.
 */
#include "platform/code/AppSiteCreated.hpp"

namespace Support {

using KeloAPIKit::AppSiteCreated;
using KeloAPIKit::KeloWire;

nlohmann::ordered_json ValueCoding<AppSiteCreated>::write(const AppSiteCreated& created) {
    return KeloWire::writeFields(created);
}

AppSiteCreated ValueCoding<AppSiteCreated>::read(const nlohmann::json& json, const CodingPath& path) {
    AppSiteCreated created = KeloWire::readFields<AppSiteCreated>(json, path);
    // Tests the JSON rather than the struct, so a title sent as "" stays empty instead of taking
    // the name.
    if (KeloWire::isAbsent(json, "title")) created.title = created.name;
    if (created.publicUrl && created.publicUrl->empty()) created.publicUrl.reset();
    return created;
}

} // namespace Support
