#pragma once

#include "platform/foundation/LiveBackend.hpp"
#include "tools/tessaly-kelo/KeloCommand.hpp"

#include <ostream>

namespace TessalyKelo {

/// Runs one command line against the live back end, printing what the platform answered as one
/// JSON line per record (the records in their wire keys) on `out`.
class KeloTool {
public:
    KeloTool(const KeloAPIKit::LiveBackend& backend, std::ostream& out) : backend_(backend), out_(out) {}

    /// The exit status of a command that did what it was asked. Throws KeloError for the
    /// platform's failures and KeloToolError for the program's own (a file it cannot read).
    int run(const KeloCommand& command);

    /// The whole file as it is. Throws KeloToolError (unreadable) naming the file and why.
    static std::string readFile(const std::string& path);

private:
    const KeloAPIKit::LiveBackend& backend_;
    std::ostream& out_;
};

} // namespace TessalyKelo
