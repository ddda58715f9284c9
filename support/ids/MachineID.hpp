#pragma once

#include <string>

namespace Support {

/// This machine as records of this user's state name it, so that a record read on another
/// machine (a home folder synced or moved) is known for one: "/etc/machine-id" (or D-Bus's copy),
/// else "host " and the host name. Any thread.
struct MachineID {
    static const std::string& here();
};

} // namespace Support
