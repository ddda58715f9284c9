#pragma once

#include <string>
#include <vector>

namespace Support {

/// Owns an open file descriptor and closes it when the scope ends, so no path out of a read or
/// a write leaks one. A negative descriptor (a failed open) owns nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    /// Takes `other`'s descriptor; the one held before, if any, is closed.
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    /// Gives up ownership: the caller closes the descriptor.
    int release() noexcept;

    /// The names in the folder open as `folder` but "." and "..", in byte order, read through a
    /// descriptor of its own so the caller's is left as it was; none where it cannot be listed.
    static std::vector<std::string> namesIn(int folder);

private:
    int fd_;
};

} // namespace Support
