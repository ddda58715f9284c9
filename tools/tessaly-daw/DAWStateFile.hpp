#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace TessalyDAW {

/// The state file, written atomically by a thread of its own so that no caller holds a lock
/// while the file is written. Snapshots are numbered; when several wait, only the newest is
/// written, and an older one never replaces a newer one.
class DAWStateFile {
public:
    /// An empty path writes nothing.
    explicit DAWStateFile(std::filesystem::path path);
    ~DAWStateFile();
    DAWStateFile(const DAWStateFile&) = delete;
    DAWStateFile& operator=(const DAWStateFile&) = delete;

    /// Hands over the state after change number `sequence` (numbers grow with every change)
    /// and returns once the file holds that state or a newer one. Throws DAWError(io) when
    /// the write that should have carried it failed. Any thread.
    void write(nlohmann::json state, std::uint64_t sequence);

private:
    void run(std::stop_token stop);

    const std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<nlohmann::json> pending_;
    std::uint64_t pendingSequence_ = 0;
    std::uint64_t writtenSequence_ = 0;
    std::uint64_t failedSequence_ = 0;
    std::string failure_;
    std::jthread writer_;
};

} // namespace TessalyDAW
