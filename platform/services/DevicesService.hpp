#pragma once

#include "platform/devices/Device.hpp"
#include "platform/devices/DeviceFileEntry.hpp"
#include "platform/devices/DeviceReplies.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The platform's registered devices and the calls it relays to them: any RPC, the file RPCs
/// behind the device file sources, shell capabilities and TV mode. Held as std::shared_ptr; any
/// thread, concurrently. Every call blocks and throws KeloError; a device's own refusal is
/// KeloError::fabric with the device's sentence.
class DevicesService {
public:
    virtual ~DevicesService() = default;

    virtual std::vector<Device> list(std::stop_token stop) = 0;
    /// Calls `method` of the device's `capability` with `params`; the result, nullopt when the
    /// device answered none (or null).
    virtual std::optional<JSONValue> rpc(const std::string& deviceId, const std::string& capability,
                                         const std::string& method, const JSONValue& params, std::stop_token stop) = 0;
    /// The directory as the device lists it; its path is the one the device reports.
    virtual DeviceListing fsList(const std::string& deviceId, const std::string& path, std::stop_token stop) = 0;
    /// The bytes the device answers for the range, as they come (not checked against it).
    virtual std::string fsRead(const std::string& deviceId, const std::string& path, std::int64_t offset,
                               std::int64_t length, std::stop_token stop) = 0;
    virtual ShellCapReply shellCapability(const std::string& deviceId, const std::string& sub,
                                          std::optional<std::int64_t> ttl, std::stop_token stop) = 0;
    virtual DeviceTvSwitch setTv(const std::string& deviceId, bool enabled, std::stop_token stop) = 0;
    /// nullopt when the device reports no TV status.
    virtual std::optional<DeviceTvStatus> tvStatus(const std::string& deviceId, std::stop_token stop) = 0;

    /// The capability of a device's TV mode.
    static constexpr std::string_view tvCapability = "tv";

    /// rpc with the result decoded as the record T by T's own coding; nullopt when the device
    /// answered none or null. KeloError::decoding (with the coding path) when it does not fit T.
    template <class T>
    std::optional<T> rpcDecoded(const std::string& deviceId, const std::string& capability, const std::string& method,
                                const JSONValue& params, std::stop_token stop = {}) {
        const std::optional<JSONValue> result = rpc(deviceId, capability, method, params, stop);
        if (!result || result->kind() == JSONValue::Kind::null) return std::nullopt;
        return decodeAnswer<T>(result->encoded());
    }
};

} // namespace KeloAPIKit
