#include "platform/code/AppSiteCreated.hpp"

namespace Support {

using KeloAPIKit::AppSiteCreated;
using KeloAPIKit::WireCoding;

nlohmann::ordered_json ValueCoding<AppSiteCreated>::write(const AppSiteCreated& created) {
    return WireCoding::writeFields(created);
}

AppSiteCreated ValueCoding<AppSiteCreated>::read(const nlohmann::json& json, const CodingPath& path) {
    AppSiteCreated created = WireCoding::readFields<AppSiteCreated>(json, path);
    if (WireCoding::isAbsent(json, "title")) created.title = created.name;
    if (created.publicUrl && created.publicUrl->empty()) created.publicUrl.reset();
    return created;
}

} // namespace Support
