#pragma once

#include "platform/devices/Device.hpp"
#include "platform/devices/DeviceFileEntry.hpp"
#include "platform/devices/DeviceReplies.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/services/DevicesService.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The devices service of the in-memory back end: the seeded devices, the listings and file
/// texts they serve and their TV state, answered as the platform's device relay does. Nothing
/// runs on a device. Holds nothing of its own; any thread. Every call first checks that a
/// token pair is stored (KeloError::unauthorized, nothing changed); refusals are
/// KeloError::rejected, and the file errors KeloError::fabric with the relay's sentence.
class MemoryDevicesService : public DevicesService {
public:
    MemoryDevicesService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    std::vector<Device> list(std::stop_token stop = {});
    /// A call of one capability the device advertises (404 "not_found" for an unknown device,
    /// 400 "capability_not_advertised"): "fs" lists ("list") or reads ("read", from byte 0,
    /// at most "length" bytes, 65,536 without one, Base64 in the answer) the seeded files;
    /// "tv" needs the device used as TV (403 "tv_disabled") and answers its status for
    /// "status"; every other call answers {"ok": true}.
    std::optional<JSONValue> rpc(const std::string& deviceId, const std::string& capability, const std::string& method,
                                 const JSONValue& params, std::stop_token stop = {});
    /// The listing the device serves for the path; the device table is not consulted.
    DeviceListing fsList(const std::string& deviceId, const std::string& path, std::stop_token stop = {});
    /// At most `length` bytes of the file's text from `offset` (negative values count as 0),
    /// whatever the device.
    std::string fsRead(const std::string& deviceId, const std::string& path, std::int64_t offset, std::int64_t length,
                       std::stop_token stop = {});
    /// A token for the device's shell, valid `ttl` seconds (300 without one, kept to 1…900);
    /// nothing is stored.
    ShellCapReply shellCapability(const std::string& deviceId, const std::string& sub, std::optional<std::int64_t> ttl,
                                  std::stop_token stop = {});
    DeviceTvSwitch setTv(const std::string& deviceId, bool enabled, std::stop_token stop = {});
    /// The TV status through the "tv" call; none when the device has none.
    std::optional<DeviceTvStatus> tvStatus(const std::string& deviceId, std::stop_token stop = {});

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
