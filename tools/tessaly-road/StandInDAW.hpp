#pragma once

#include "support/process/ChildProcess.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace TessalyRoad {

/// A tessaly-daw child process on a free loopback port, stopped (SIGTERM, then SIGKILL after a
/// grace period) when the object goes, and ended by the kernel when the thread that made the
/// object ends without it (a killed program), through the DAW's "--parent". What it writes on standard error
/// is passed on to ours when it stops, so its complaints still reach the user.
class StandInDAW {
public:
    /// Starts `program` with "--port 0 --parent <this process>" and `arguments`, and waits up to `timeout`
    /// for its "listening on 127.0.0.1:PORT" line. Throws RoadError with the reason it did not start.
    StandInDAW(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               std::chrono::milliseconds timeout);
    ~StandInDAW();
    StandInDAW(const StandInDAW&) = delete;
    StandInDAW& operator=(const StandInDAW&) = delete;

    int port() const { return port_; }

    /// The tessaly-daw beside the running program (same folder as /proc/self/exe).
    static std::filesystem::path besideThisProgram();

private:
    std::unique_ptr<Support::ChildProcess> process_;
    int port_ = 0;
};

} // namespace TessalyRoad
