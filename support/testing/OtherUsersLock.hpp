#pragma once

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SupportTest {

/// Another local user (the unprivileged "nobody", uid and gid 65534) trying to hold a lock on
/// `path`, as anyone who can read the folder it lies in could: a child process that switches to
/// that user, opens the entry without blocking and takes a shared lock, and keeps it until this
/// object ends. Switching users needs root: available() is false otherwise.
class OtherUsersLock {
public:
    explicit OtherUsersLock(const std::filesystem::path& path) {
        if (::geteuid() != 0) return;
        int report[2], release[2];
        if (::pipe(report) != 0) return;
        if (::pipe(release) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(report[0]);
            ::close(release[1]);
            char answer = 'x';
            if (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
                answer = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 'y' : 'n';
            }
            (void)!::write(report[1], &answer, 1);
            char ignored;
            (void)!::read(release[0], &ignored, 1); // until the object ends: the lock is kept
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 'x';
        if (child_ > 0 && ::read(report[0], &answer, 1) == 1 && answer != 'x') {
            available_ = true;
            held_ = answer == 'y';
        }
        ::close(report[0]);
    }
    ~OtherUsersLock() {
        if (release_ >= 0) ::close(release_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    OtherUsersLock(const OtherUsersLock&) = delete;
    OtherUsersLock& operator=(const OtherUsersLock&) = delete;

    /// The child became the other user.
    bool available() const { return available_; }
    /// The other user holds a lock on the entry.
    bool held() const { return held_; }

private:
    static constexpr uid_t nobody = 65534;
    pid_t child_ = -1;
    int release_ = -1;
    bool available_ = false;
    bool held_ = false;
};

} // namespace SupportTest
