#pragma once

#include "platform/devices/DeviceFileSource.hpp"
#include "platform/services/DevicesService.hpp"

#include <memory>
#include <string>

namespace KeloAPIKit {

/// Browses a device through the platform's file RPCs: paths go to the devices service as given
/// (never joined to the root) and what it answers, bytes for bytes, or fails with comes back
/// unchanged. A plain value; the service is shared.
class RPCFileSource : public DeviceFileSource {
public:
    /// `root` is what home() reports, without asking the device.
    RPCFileSource(std::shared_ptr<DevicesService> devices, std::string deviceId, std::string root)
        : devices_(std::move(devices)), deviceId_(std::move(deviceId)), root_(std::move(root)) {}

    std::string home() const override { return root_; }
    DeviceListing list(const std::string& path) const override;
    /// The first `limit` bytes (offset 0), as the device answers them.
    std::string read(const std::string& path, std::int64_t limit) const override;

private:
    std::shared_ptr<DevicesService> devices_;
    std::string deviceId_;
    std::string root_;
};

} // namespace KeloAPIKit
