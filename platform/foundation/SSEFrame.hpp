#pragma once

#include <string>

namespace KeloAPIKit {

/// One server-sent event as it came: its name ("message" when the server named none) and its
/// data lines joined with LF. A plain value; any thread.
struct SSEFrame {
    std::string event;
    std::string data;

    bool operator==(const SSEFrame&) const = default;
};

} // namespace KeloAPIKit
