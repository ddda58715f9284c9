#pragma once

#include "platform/devices/DeviceShell.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace KeloAPIKitTest {

/// A shell named "studio" that answers every command with the same result and keeps the
/// command lines it was given, in order.
class ScriptedShell : public KeloAPIKit::DeviceShell {
public:
    explicit ScriptedShell(KeloAPIKit::ShellResult answer) : answer_(std::move(answer)) {}
    std::string host() const override { return "studio"; }
    std::vector<std::string> commands() const {
        std::scoped_lock lock(mutex_);
        return commands_;
    }

protected:
    KeloAPIKit::ShellResult execute(const std::string& command, const std::optional<std::string>&,
                                    std::chrono::milliseconds) const noexcept override {
        std::scoped_lock lock(mutex_);
        commands_.push_back(command);
        return answer_;
    }

private:
    KeloAPIKit::ShellResult answer_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> commands_;
};

} // namespace KeloAPIKitTest
