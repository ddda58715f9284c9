#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/services/DevicesService.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// DevicesService over the platform's HTTP API through the back end's client: the device list
/// and three POST routes, each one authorised JSON request; the file and TV status calls are one
/// RPC each. Nothing is kept; the client's failures pass unchanged.
class LiveDevicesService final : public LiveService<DevicesService> {
public:
    using LiveService::LiveService;

    std::vector<Device> list(std::stop_token stop) override;
    /// The envelope {"ok", "result", "error"} unwrapped: KeloError::fabric(error) when "ok" is
    /// false and an error is given, the result in every other case.
    std::optional<JSONValue> rpc(const std::string& deviceId, const std::string& capability, const std::string& method,
                                 const JSONValue& params, std::stop_token stop) override;
    /// KeloError::fabric("the device answered nothing for PATH") without a result, and
    /// "malformed fs.list answer" for one decodeFsList refuses.
    DeviceListing fsList(const std::string& deviceId, const std::string& path, std::stop_token stop) override;
    /// The result's "data" read as strict Base64; KeloError::fabric("the device answered no bytes
    /// for PATH") for anything else.
    std::string fsRead(const std::string& deviceId, const std::string& path, std::int64_t offset, std::int64_t length,
                       std::stop_token stop) override;
    /// "ttl_secs" goes out only when given, as given.
    ShellCapReply shellCapability(const std::string& deviceId, const std::string& sub, std::optional<std::int64_t> ttl,
                                  std::stop_token stop) override;
    DeviceTvSwitch setTv(const std::string& deviceId, bool enabled, std::stop_token stop) override;
    std::optional<DeviceTvStatus> tvStatus(const std::string& deviceId, std::stop_token stop) override;

    /// The bytes of standard Base64 ("+" and "/", padded with "=" to a multiple of four);
    /// nullopt for any other character, line breaks included, or a wrong length. Pure.
    static std::optional<std::string> decodeBase64(std::string_view text);
};

} // namespace KeloAPIKit
