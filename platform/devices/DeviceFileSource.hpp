#pragma once

#include "platform/devices/DeviceFileEntry.hpp"

#include <cstdint>
#include <string>

namespace KeloAPIKit {

/// Browses the files of one device: its home directory, a directory's direct entries and the
/// first bytes of a file. Every operation blocks and fails with KeloError.
class DeviceFileSource {
public:
    virtual ~DeviceFileSource() = default;
    virtual std::string home() const = 0;
    virtual DeviceListing list(const std::string& path) const = 0;
    /// At most `limit` bytes from the start of the file (at least 1 is asked for).
    virtual std::string read(const std::string& path, std::int64_t limit) const = 0;
};

} // namespace KeloAPIKit
