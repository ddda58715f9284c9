/*
 * Answers device calls from the seed: file listings and reads, TV state and shell capabilities.
 * The typed file methods and the generic rpc share the same lookup helpers, so both give the same
 * data and errors, with rpc wrapping the result in JSON. Reading TV status goes the other way: it
 * calls rpc and decodes the JSON into a type. The credential gate is passed before the seed is
 * read. Switching a device's TV use writes to the seed, and later TV calls obey the new value.
 */
#include "platform/memory/MemoryDevicesService.hpp"

#include "platform/account/Base64URL.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/KeloError.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

namespace KeloAPIKit {

namespace {

// In bytes, used when an rpc read gives no usable length.
constexpr std::int64_t defaultReadLength = 65'536;

// Standard Base64 (RFC 4648 section 4, padded, no line breaks), as the relay sends file bytes.
std::string paddedBase64(std::string_view bytes) {
    // Swaps the two URL-safe characters for the standard ones, then pads to a multiple of four.
    // One byte encodes to 2 characters and gets (4 - 2) % 4 = 2 signs; the outer % 4 makes a full
    // group get 0 rather than 4.
    std::string text = Base64URL::encode(bytes);
    std::ranges::replace(text, '-', '+');
    std::ranges::replace(text, '_', '/');
    text.append((4 - text.size() % 4) % 4, '=');
    return text;
}

// Paths are matched as exact strings against the listings in the seed, so another spelling of a
// listed directory is not found.
DeviceListing listing(const MemorySeed& seed, const std::string& deviceId, const std::string& path) {
    const auto device = seed.deviceFiles.find(deviceId);
    if (device == seed.deviceFiles.end()) throw KeloError::fabric(deviceId + " serves no files");
    const auto entries = device->second.find(path);
    if (entries == device->second.end()) throw KeloError::fabric("path_not_readable");
    return DeviceListing{path, entries->second, false};
}

struct Read {
    std::string bytes;
    bool reachesEnd = false;
};

// Contents are looked up by path alone. Offsets and lengths outside the file are cut down, not
// refused: for "hello", offset 3 and length 10 give "lo" with the end reached, and offset 9 gives
// no bytes, also at the end.
Read reading(const MemorySeed& seed, const std::string& path, std::int64_t offset, std::int64_t length) {
    const auto text = seed.deviceFileContents.find(path);
    if (text == seed.deviceFileContents.end()) throw KeloError::fabric("path_not_readable");
    const std::string& all = text->second;
    // Clamping to the size comes first so that the unsigned subtraction below cannot wrap around.
    const auto start = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, std::ssize(all)));
    const std::size_t count =
        std::min(all.size() - start, static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    return Read{all.substr(start, count), start + count == all.size()};
}

// An unknown device is refused before a missing capability. The reference points into the seed, so
// it must not be kept after the seed access ends.
const Device& deviceWithCapability(const MemorySeed& seed, const std::string& deviceId, std::string_view capability) {
    const auto device = std::ranges::find(seed.devices, deviceId, &Device::id);
    if (device == seed.devices.end()) throw KeloError::rejected(404, "not_found");
    if (std::ranges::find(device->capabilities, capability) == device->capabilities.end()) {
        throw KeloError::rejected(400, "capability_not_advertised");
    }
    return *device;
}

JSONValue okAnswer() { return JSONValue::object({{"ok", true}}); }

// A JSON number from the params, truncated toward zero; non-finite and out-of-range numbers
// count as absent.
std::optional<std::int64_t> integerParam(const JSONValue& params, std::string_view key) {
    const JSONValue* value = params.member(key);
    return value ? value->intValue() : std::nullopt;
}

} // namespace

MemoryDevicesService::MemoryDevicesService(std::shared_ptr<MemoryState> state,
                                           std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

std::vector<Device> MemoryDevicesService::list(std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return seed.devices; });
}

std::optional<JSONValue> MemoryDevicesService::rpc(const std::string& deviceId, const std::string& capability,
                                                   const std::string& method, const JSONValue& params,
                                                   std::stop_token) {
    gate_.check();
    return state_->withSeed([&](const MemorySeed& seed) -> std::optional<JSONValue> {
        // Runs ahead of the capability branches, so even a call that would just get the plain ok
        // answer needs a known device that advertises the capability.
        const Device& device = deviceWithCapability(seed, deviceId, capability);
        const JSONValue* pathParam = params.member("path");
        // A missing path, or one that is not a string, becomes the empty path and is looked up as
        // such.
        const std::string path = pathParam && pathParam->stringValue() ? *pathParam->stringValue() : std::string();
        if (capability == "fs" && method == "list") {
            JSONValue::Array entries;
            for (const DeviceFileEntry& entry : listing(seed, deviceId, path).entries) {
                entries.push_back(JSONValue::object({{"name", entry.name},
                                                     {"path", entry.path},
                                                     {"is_dir", entry.isDirectory},
                                                     {"size", entry.size.value_or(0)}}));
            }
            return JSONValue::object({{"path", path}, {"entries", JSONValue(std::move(entries))}, {"truncated", false}});
        }
        if (capability == "fs" && method == "read") {
            // The read always starts at byte 0: the relay does not take an offset here.
            const Read read = reading(seed, path, 0, integerParam(params, "length").value_or(defaultReadLength));
            // Counts the raw bytes returned, not the whole file nor the longer Base64 text. A
            // caller learns from "eof" whether more follows.
            const auto size = static_cast<std::int64_t>(read.bytes.size());
            return JSONValue::object({{"path", path},
                                      {"size", size},
                                      {"offset", 0},
                                      {"length", size},
                                      {"eof", read.reachesEnd},
                                      {"encoding", "base64"},
                                      {"data", paddedBase64(read.bytes)}});
        }
        if (capability == "tv") {
            // Applies to every TV method, status included; setTv is what turns the switch on.
            if (!device.useAsTv) throw KeloError::rejected(403, "tv_disabled");
            if (method != "status") return okAnswer();
            const auto status = seed.deviceTv.find(deviceId);
            // A device without a recorded status has no answer, which tvStatus passes on as
            // nullopt.
            if (status == seed.deviceTv.end()) return std::nullopt;
            // Goes through text because the status is turned into an nlohmann value, while the
            // answer has to be a JSONValue.
            return JSONValue::parse(nlohmann::json(status->second.toJSON()).dump());
        }
        // Methods without a branch above, for any advertised capability, are acknowledged and
        // change nothing.
        return okAnswer();
    });
}

DeviceListing MemoryDevicesService::fsList(const std::string& deviceId, const std::string& path, std::stop_token) {
    gate_.check();
    return state_->withSeed([&](const MemorySeed& seed) { return listing(seed, deviceId, path); });
}

std::string MemoryDevicesService::fsRead(const std::string&, const std::string& path, std::int64_t offset,
                                         std::int64_t length, std::stop_token) {
    gate_.check();
    return state_->withSeed([&](const MemorySeed& seed) { return reading(seed, path, offset, length).bytes; });
}

ShellCapReply MemoryDevicesService::shellCapability(const std::string& deviceId, const std::string& sub,
                                                    std::optional<std::int64_t> ttl, std::stop_token) {
    gate_.check();
    // Copied out of the seed because the reply is built after the access has ended.
    const Device device =
        state_->withSeed([&](const MemorySeed& seed) { return deviceWithCapability(seed, deviceId, "shell"); });
    // Lifetime in seconds: 300 when none is given, 0 is raised to 1 and 5000 is lowered to 900.
    const std::int64_t seconds = std::clamp<std::int64_t>(ttl.value_or(300), 1, 900);
    // Takes the time from the state's turn, so the expiry follows the same clock as the other
    // in-memory services.
    const auto now = state_->withTurn([](const MemoryState::Turn& turn) { return turn.now(); });
    ShellCapReply reply;
    reply.cap = "cap1.memory." + deviceId + "." + sub;
    reply.keloId = device.keloId.value_or("id:memory");
    reply.keloPort = device.keloPort.value_or(7573);
    reply.expiresAt = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() + seconds;
    return reply;
}

DeviceTvSwitch MemoryDevicesService::setTv(const std::string& deviceId, bool enabled, std::stop_token) {
    gate_.check();
    // Takes the seed as mutable, and the changed copy of the device is assigned back over the old
    // one. Without that assignment rpc would still see the former switch.
    return state_->withSeed([&](MemorySeed& seed) {
        const auto device = std::ranges::find(seed.devices, deviceId, &Device::id);
        if (device == seed.devices.end()) throw KeloError::rejected(404, "not_found");
        *device = device->withUseAsTv(enabled);
        return DeviceTvSwitch{true, device->useAsTv};
    });
}

std::optional<DeviceTvStatus> MemoryDevicesService::tvStatus(const std::string& deviceId, std::stop_token stop) {
    // rpc passes the gate and checks device, capability and TV switch, so none of that is repeated
    // here and its errors reach the caller unchanged.
    const auto answer = rpc(deviceId, "tv", "status", JSONValue::object({}), stop);
    // No answer and a JSON null both mean that there is no status to decode.
    if (!answer || answer->kind() == JSONValue::Kind::null) return std::nullopt;
    return decodeAnswer<DeviceTvStatus>(answer->encoded());
}

} // namespace KeloAPIKit
