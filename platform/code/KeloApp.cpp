/*
 * Turns the app sort order into its query text and back, and codes app records. Reading an app
 * adds one step to its plain field list: a slug that is missing or null is copied from the name.
 */
#include "platform/code/KeloApp.hpp"

#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

std::string_view rawText(AppListOrder order) { return order == AppListOrder::name ? "name" : "created"; }

std::optional<AppListOrder> appListOrder(std::string_view text) {
    for (AppListOrder order : {AppListOrder::name, AppListOrder::created})
        if (rawText(order) == text) return order;
    return std::nullopt;
}

} // namespace KeloAPIKit

namespace Support {

using KeloAPIKit::KeloApp;
using KeloAPIKit::KeloWire;

nlohmann::ordered_json ValueCoding<KeloApp>::write(const KeloApp& app) { return KeloWire::writeFields(app); }

KeloApp ValueCoding<KeloApp>::read(const nlohmann::json& json, const CodingPath& path) {
    KeloApp app = KeloWire::readFields<KeloApp>(json, path);
    // Must follow the field read, which supplies the name. A slug present as "" is not absent and
    // stays empty.
    if (KeloWire::isAbsent(json, "slug")) app.slug = app.name;
    return app;
}

} // namespace Support

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::AppsEnvelope>;
