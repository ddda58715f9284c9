#pragma once

#include "platform/devices/Device.hpp"
#include "platform/devices/DeviceFileSource.hpp"
#include "platform/devices/DeviceShell.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// Browses a device through any shell with find, stat (GNU on linux, BSD otherwise), head and
/// printf. Files come back as text: malformed UTF-8 becomes U+FFFD and line breaks at both
/// ends are trimmed. A plain value; the shell is shared and never changed.
class ShellFileSource : public DeviceFileSource {
public:
    ShellFileSource(std::shared_ptr<const DeviceShell> shell, Device::Flavor flavor)
        : shell_(std::move(shell)), flavor_(flavor) {}

    /// KeloError fabric "HOST did not answer" when the shell gives no absolute home.
    std::string home() const override;
    /// The direct entries, hidden ones included, in find's order. A listing stands when the
    /// command succeeded, or failed after printing at least one entry; otherwise KeloError
    /// fabric with the transport's notes, else what the command printed, else
    /// "cannot list PATH on HOST".
    DeviceListing list(const std::string& path) const override;
    /// KeloError fabric "cannot read PATH on HOST" when head fails or the output was cut.
    std::string read(const std::string& path, std::int64_t limit) const override;

    /// The command line listing `path`.
    static std::string listScript(const std::string& path, Device::Flavor flavor);
    /// Entries of stat's tab-separated lines (kind, size, seconds since 1970, "./name");
    /// lines that do not parse are skipped.
    static std::vector<DeviceFileEntry> parseListing(std::string_view text, const std::string& parent);

private:
    std::shared_ptr<const DeviceShell> shell_;
    Device::Flavor flavor_;
};

} // namespace KeloAPIKit
