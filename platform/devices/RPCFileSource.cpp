/*
 * Both calls forward to the shared devices service under this source's device id, with no checks
 * of their own.
 */
#include "platform/devices/RPCFileSource.hpp"

namespace KeloAPIKit {

DeviceListing RPCFileSource::list(const std::string& path) const { return devices_->fsList(deviceId_, path, {}); }

std::string RPCFileSource::read(const std::string& path, std::int64_t limit) const {
    return devices_->fsRead(deviceId_, path, 0, limit, {});
}

} // namespace KeloAPIKit
