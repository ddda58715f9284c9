#pragma once

#include <filesystem>

namespace TessalyCore {

/// One delivery at a time in a place: the lock file (PlaceJudgement::lockName) in the place,
/// created exclusively (0600) and held with flock while this object lives. A lock file that no
/// process holds marks a delivery that was interrupted: the next one to take the lock finishes
/// it. One thread.
class DeliveryLock {
public:
    /// Takes the lock in the folder open as `place` (at `shown`, for messages). Throws
    /// DeliveryError::placeTaken "another delivery is under way in '…'" when another process or
    /// thread holds it (or another user's lock there cannot be opened), fileSystem when the file
    /// cannot be made.
    DeliveryLock(int place, const std::filesystem::path& shown);
    /// Closes the lock, leaving the file: the mark of a delivery that did not finish.
    ~DeliveryLock();
    DeliveryLock(const DeliveryLock&) = delete;
    DeliveryLock& operator=(const DeliveryLock&) = delete;

    /// The lock file was there before, held by no one: a delivery stopped there.
    bool foundInterrupted() const { return foundInterrupted_; }

    /// The delivery ended whole (or never began to place): the file goes, then the lock.
    void release();

    /// True when a lock file is in the folder open as `place` and no process holds it.
    static bool interruptedIn(int place);

private:
    int place_ = -1; ///< our own descriptor of the place
    int fd_ = -1;
    bool foundInterrupted_ = false;
};

} // namespace TessalyCore
