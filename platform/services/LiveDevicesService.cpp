/*
 * Turns device operations into HTTP calls on the inherited client and unwraps the typed answers.
 * Listing and reading files go through rpc, which posts a capability and method to the device's
 * "/rpc" route and reduces the answer to a result, nothing or an error; fsRead then decodes the
 * result's Base64 text. Shell access and the TV switch have POST routes of their own. No call
 * depends on an earlier one.
 */
#include "platform/services/LiveDevicesService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/LiveRoutes.hpp"

#include <array>

namespace KeloAPIKit {
namespace {

// The id becomes one encoded segment, so a slash inside it can't select another route; the suffix
// brings its own leading slash.
std::string devicePath(std::string_view id, std::string_view suffix) {
    return resourcePath("/api/devices/", id, suffix);
}

// The value of each Base64 digit; -1 for every byte that is none ("=" included).
constexpr std::array<int, 256> base64Digits = [] {
    std::array<int, 256> digits{};
    // Filled first because 0 is the value of the digit 'A': an entry left at zero would let a
    // foreign byte pass as that letter.
    digits.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        digits[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return digits;
}();

} // namespace

std::optional<std::string> LiveDevicesService::decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // At most two "=" count as padding; a third stays among the digits and is refused there by its
    // -1.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    std::string bytes;
    bytes.reserve(digits.size() / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const char digit : digits) {
        // The cast keeps a byte above 0x7F from becoming a negative index where char is signed.
        const int value = base64Digits[static_cast<unsigned char>(digit)];
        if (value < 0) return std::nullopt;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // For "TQ==" the digits are 19 and 16: the accumulator holds 19 * 64 + 16 = 1232 in 12
        // bits, 1232 >> 4 = 77 is written as 'M', and the 4 bits left over are dropped.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
        }
    }
    return bytes;
}

std::vector<Device> LiveDevicesService::list(std::stop_token stop) {
    return client_->get<DevicesEnvelope>("/api/devices", {}, stop).devices;
}

std::optional<JSONValue> LiveDevicesService::rpc(const std::string& deviceId, const std::string& capability,
                                                 const std::string& method, const JSONValue& params,
                                                 std::stop_token stop) {
    const JSONValue body = JSONValue::object({{"capability", capability}, {"method", method}, {"params", params}});
    DeviceRpcEnvelope answer =
        client_->send<DeviceRpcEnvelope>("POST", devicePath(deviceId, "/rpc"), {}, body, true, true, stop);
    if (answer.ok == false && answer.error) throw KeloError::fabric(*answer.error);
    // A JSON null counts as no result, so callers need only one test for both.
    if (answer.result && answer.result->kind() == JSONValue::Kind::null) return std::nullopt;
    return std::move(answer.result);
}

DeviceListing LiveDevicesService::fsList(const std::string& deviceId, const std::string& path, std::stop_token stop) {
    const std::optional<JSONValue> result = rpc(deviceId, "fs", "list", JSONValue::object({{"path", path}}), stop);
    if (!result) throw KeloError::fabric("the device answered nothing for " + path);
    return decodeFsList(*result);
}

std::string LiveDevicesService::fsRead(const std::string& deviceId, const std::string& path, std::int64_t offset,
                                       std::int64_t length, std::stop_token stop) {
    const std::optional<JSONValue> result = rpc(
        deviceId, "fs", "read", JSONValue::object({{"path", path}, {"offset", offset}, {"length", length}}), stop);
    // The pointer leads into result, which must outlive it. Empty text decodes to an empty string,
    // which is returned and not treated as a failure.
    const JSONValue* data = result ? result->member("data") : nullptr;
    if (data && data->stringValue())
        if (auto bytes = decodeBase64(*data->stringValue())) return std::move(*bytes);
    throw KeloError::fabric("the device answered no bytes for " + path);
}

ShellCapReply LiveDevicesService::shellCapability(const std::string& deviceId, const std::string& sub,
                                                  std::optional<std::int64_t> ttl, std::stop_token stop) {
    JSONValue::Object body{{"sub", JSONValue(sub)}};
    if (ttl) body.emplace("ttl_secs", JSONValue(*ttl));
    return client_->send<ShellCapReply>("POST", devicePath(deviceId, "/shell-cap"), {}, JSONValue(std::move(body)),
                                        true, true, stop);
}

DeviceTvSwitch LiveDevicesService::setTv(const std::string& deviceId, bool enabled, std::stop_token stop) {
    return client_->send<DeviceTvSwitch>("POST", devicePath(deviceId, "/tv"), {},
                                         JSONValue::object({{"enabled", enabled}}), true, true, stop);
}

std::optional<DeviceTvStatus> LiveDevicesService::tvStatus(const std::string& deviceId, std::stop_token stop) {
    return rpcDecoded<DeviceTvStatus>(deviceId, std::string(tvCapability), "status", JSONValue(JSONValue::Object{}),
                                      stop);
}

} // namespace KeloAPIKit
