/*
 * Passes snapshots from callers to one writer thread through a single pending slot guarded by the
 * mutex. write() fills the slot and sleeps; run() empties it, writes the file with the mutex
 * released, then marks the sequence number as written or failed and wakes the waiters. One
 * condition variable serves both directions, so every wait tests its own condition.
 */
#include "tools/tessaly-daw/DAWStateFile.hpp"

#include "support/files/AtomicFile.hpp"
#include "tools/tessaly-daw/DAWError.hpp"

namespace TessalyDAW {

DAWStateFile::DAWStateFile(std::filesystem::path path) : path_(std::move(path)) {
    if (!path_.empty()) writer_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

DAWStateFile::~DAWStateFile() {
    writer_.request_stop();
    if (writer_.joinable()) writer_.join();
}

void DAWStateFile::write(nlohmann::json state, std::uint64_t sequence) {
    if (path_.empty()) return;
    std::unique_lock lock(mutex_);
    if (sequence > pendingSequence_) {
        pending_ = std::move(state);
        pendingSequence_ = sequence;
        changed_.notify_all();
    }
    // When 5 and 6 wait together, only 6 is written, and its result releases both callers.
    changed_.wait(lock, [&] { return writtenSequence_ >= sequence || failedSequence_ >= sequence; });
    if (writtenSequence_ < sequence) throw DAWError(DAWError::Kind::io, failure_);
}

void DAWStateFile::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A snapshot handed over before the stop is still written.
        changed_.wait(lock, stop, [&] { return pending_.has_value(); });
        // Without a snapshot, the wait ends only on a stop request.
        if (!pending_) return;
        const nlohmann::json state = std::move(*pending_);
        const std::uint64_t sequence = pendingSequence_;
        pending_.reset();
        lock.unlock();
        std::string error;
        try {
            Support::writeFileAtomically(path_, state.dump(2) + "\n");
        } catch (const std::exception& e) {
            error = e.what();
        }
        lock.lock();
        if (error.empty()) {
            writtenSequence_ = sequence;
        } else {
            failedSequence_ = sequence;
            failure_ = error;
        }
        changed_.notify_all();
    }
}

} // namespace TessalyDAW
