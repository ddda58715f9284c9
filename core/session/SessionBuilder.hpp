#pragma once

#include "core/session/SessionPlan.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace PTSLKit {
class PTSLClient;
}

namespace TessalyCore {

/// Carries out a SessionPlan in the session open in Pro Tools: folder, aux and VCA tracks the
/// session lacks, one import of every stem at the session start, renames to the planned
/// names, markers, mutes, and a note per folder bus to route by hand. Writes one log line per
/// completed step.
///
/// Thread rule: any thread. The log sits behind a mutex that is never held while a request
/// runs or the line handler is called. Builds are not cancelled between steps; `stop` reaches
/// the client's requests, which end with their cancellation error.
class SessionBuilder {
public:
    /// Receives each log line right after it was appended to the log, on the building thread.
    using LineHandler = std::function<void(const std::string& line)>;

    /// Holds the client for the builder's whole life; sends nothing.
    explicit SessionBuilder(std::shared_ptr<PTSLKit::PTSLClient> client);

    /// Every line written so far, oldest first; a second build appends to the first's lines.
    std::vector<std::string> log() const;

    /// Builds `plan` step by step, each request answered before the next is sent. A failing
    /// track list counts as an empty session and a failing rename is logged; any other failed
    /// request ends the build with the client's error, unchanged (as a rule a PTSLError),
    /// leaving the lines and the work done so far in place.
    void build(const SessionPlan& plan, const LineHandler& onLine = {}, std::stop_token stop = {});

private:
    void write(const std::string& line, const LineHandler& onLine);

    const std::shared_ptr<PTSLKit::PTSLClient> client_;
    mutable std::mutex mutex_;
    std::vector<std::string> log_{};
};

} // namespace TessalyCore
