#pragma once

#include "support/coding/Field.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// One entry of a directory read from a device, identified by `path`. Built by the device file
/// sources; it has no JSON form of its own.
struct DeviceFileEntry {
    std::string name;
    /// The full path on the device.
    std::string path;
    bool isDirectory = false;
    /// Bytes.
    std::optional<std::int64_t> size;
    std::optional<std::chrono::system_clock::time_point> modified;

    bool operator==(const DeviceFileEntry&) const = default;
};

/// A directory listing as the device reports it; `truncated` when the device cut it short.
struct DeviceListing {
    std::string path;
    std::vector<DeviceFileEntry> entries;
    bool truncated = false;

    bool operator==(const DeviceListing&) const = default;
};

} // namespace KeloAPIKit

template <> struct std::hash<KeloAPIKit::DeviceFileEntry> {
    std::size_t operator()(const KeloAPIKit::DeviceFileEntry& entry) const noexcept;
};
