#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace TessalyRoad {

/// A tessaly-daw child process on a free loopback port, stopped (SIGTERM, then SIGKILL after a
/// grace period) when the object goes. Its standard error is ours; its standard output is
/// read to the end by a thread of this object so the child never blocks on a full pipe.
class StandInDAW {
public:
    /// Starts `program` with "--port 0" and `arguments`, and waits up to `timeout` for its
    /// "listening on 127.0.0.1:PORT" line. Throws RoadError with the reason it did not start.
    StandInDAW(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               std::chrono::milliseconds timeout);
    ~StandInDAW();
    StandInDAW(const StandInDAW&) = delete;
    StandInDAW& operator=(const StandInDAW&) = delete;

    int port() const { return port_; }

    /// The tessaly-daw beside the running program (same folder as /proc/self/exe).
    static std::filesystem::path besideThisProgram();

private:
    void stop() noexcept;

    pid_t pid_ = -1;
    int port_ = 0;
    int output_ = -1;
    std::jthread drain_;
};

} // namespace TessalyRoad
