/*
 * Turns device, shell-capability and TV-status records into JSON and back, and answers small
 * questions about a device. The readers of Device and ShellCapReply work in two passes: a strict
 * read without the tolerant keys, then a separate read of each tolerant key from the untouched
 * JSON. A key added to a tolerant list therefore needs its own second read, or its value is
 * silently lost. DeviceTvStatus has no field table, so its keys are read and written by hand.
 */
#include "platform/devices/Device.hpp"
#include "platform/devices/DeviceFileEntry.hpp"
#include "platform/devices/DeviceReplies.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordHash.hpp"
#include "support/text/Text.hpp"

#include <algorithm>

namespace KeloAPIKit {
namespace {

// `json` without the tolerant keys, for the strict read of the rest.
nlohmann::json without(const nlohmann::json& json, std::initializer_list<const char*> keys) {
    // Works on a copy, since the caller still reads the removed keys from the original. A value
    // that is not an object passes through unchanged, because erasing by key would throw on it;
    // the strict read then judges it.
    nlohmann::json copy = json;
    if (copy.is_object())
        for (const char* key : keys)
            copy.erase(key);
    return copy;
}

} // namespace

bool Device::hasCapability(std::string_view capability) const {
    return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

Device::Flavor Device::flavor() const {
    const std::string word = Support::Text::lowercased(platform);
    if (word == "macos" || word == "darwin" || word == "mac") return Flavor::mac;
    if (word == "linux") return Flavor::linux;
    return Flavor::other;
}

std::string_view Device::rawValue(Flavor flavor) {
    switch (flavor) {
    case Flavor::mac: return "mac";
    case Flavor::linux: return "linux";
    case Flavor::other: break;
    }
    return "other";
}

std::optional<Device::Flavor> Device::flavorFromRawValue(std::string_view raw) {
    // Searches through rawValue, so the two directions cannot drift apart; a new Flavor must join
    // this list. The match is exact: "mac" gives Flavor::mac, but "macos" gives nullopt although
    // flavor() accepts it.
    for (const Flavor flavor : {Flavor::mac, Flavor::linux, Flavor::other})
        if (rawValue(flavor) == raw) return flavor;
    return std::nullopt;
}

Device Device::withUseAsTv(bool value) const {
    Device copy = *this;
    copy.useAsTv = value;
    return copy;
}

nlohmann::ordered_json Device::toJSON() const { return KeloWire::writeFields(*this); }

Device Device::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    // The strict pass comes first because it builds the whole device, and the tolerant results are
    // then laid over it. An array under "kelo_port" leaves keloPort empty, while an array under
    // "name" fails the read.
    Device device = KeloWire::readFields<Device>(
        without(json, {"capabilities", "kelo_id", "kelo_port", "tv_displays", "rpc_connected"}), at);
    device.capabilities = KeloWire::tolerant<std::vector<std::string>>(json, "capabilities", at).value_or(
        std::vector<std::string>{});
    device.keloId = KeloWire::tolerant<std::string>(json, "kelo_id", at);
    device.keloPort = KeloWire::tolerant<std::int64_t>(json, "kelo_port", at);
    device.tvDisplays = KeloWire::tolerant<std::vector<TvDisplay>>(json, "tv_displays", at).value_or(
        std::vector<TvDisplay>{});
    device.rpcConnected = KeloWire::tolerant<bool>(json, "rpc_connected", at);
    return device;
}

nlohmann::ordered_json ShellCapReply::toJSON() const { return KeloWire::writeFields(*this); }

ShellCapReply ShellCapReply::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    ShellCapReply reply = KeloWire::readFields<ShellCapReply>(without(json, {"kelo_port"}), at);
    reply.keloPort = KeloWire::tolerant<std::int64_t>(json, "kelo_port", at);
    return reply;
}

nlohmann::ordered_json DeviceTvStatus::toJSON() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (activeService) object["activeService"] = *activeService;
    if (widevine) object["widevine"] = *widevine;
    // Written even when empty, unlike the two optionals above, which leave their key out.
    object["services"] = KeloWire::encode(services);
    return object;
}

DeviceTvStatus DeviceTvStatus::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    if (!json.is_object())
        throw Support::CodingError(Support::CodingError::Kind::wrongType, at, Support::CodingError::Expected::object);
    DeviceTvStatus status;
    status.activeService = KeloWire::tolerant<std::string>(json, "activeService", at);
    // Also reached when the first key holds the wrong type: {"activeService": 5, "active_service":
    // "tv"} gives "tv".
    if (!status.activeService) status.activeService = KeloWire::tolerant<std::string>(json, "active_service", at);
    status.widevine = KeloWire::tolerant<bool>(json, "widevine", at);
    status.services = KeloWire::tolerant<std::vector<DeviceTvService>>(json, "services", at).value_or(
        std::vector<DeviceTvService>{});
    return status;
}

} // namespace KeloAPIKit

std::size_t std::hash<KeloAPIKit::DeviceFileEntry>::operator()(const KeloAPIKit::DeviceFileEntry& entry) const noexcept {
    Support::Hasher hasher;
    hasher.add(entry.name).add(entry.path).add(entry.isDirectory).add(entry.size);
    // The presence flag keeps an entry without a time apart from one stamped exactly at the epoch,
    // whose count is 0.
    hasher.add(entry.modified.has_value());
    if (entry.modified) hasher.add(entry.modified->time_since_epoch().count());
    return hasher.value();
}
