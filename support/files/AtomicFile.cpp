#include "support/files/AtomicFile.hpp"

#include "support/errors/SupportError.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Support {
namespace {

std::string reason(int error) {
    return std::strerror(error);
}

[[noreturn]] void fail(const std::string& verb, const std::filesystem::path& path, int error) {
    throw SupportError(SupportError::Kind::io,
                       fmt::format("cannot {} '{}': {}", verb, path.filename().string(), reason(error)));
}

// Closes the descriptor on every path out, so a failed write leaks nothing.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // Appended piecewise: g++ 12 at -O3 misreads "." + name as an overlapping copy (-Wrestrict).
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string pattern = (folder / name).string();
    Descriptor file(::mkstemp(pattern.data()));
    if (file.get() < 0) fail("write", path, errno);
    const std::filesystem::path temporary = pattern;
    auto discard = [&](int error) {
        ::close(file.release());
        ::unlink(temporary.c_str());
        fail("write", path, error);
    };
    // mkstemp makes the file 0600; a print or document is meant to be shared like any file
    // the user saves, so the default mode is 0644. (Reading the umask would mean changing it,
    // which races other threads.)
    if (::fchmod(file.get(), static_cast<mode_t>(mode)) != 0) discard(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            discard(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0) discard(errno);
    if (::close(file.release()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("write", path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail("write", path, error);
    }
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

std::string readWholeFile(const std::filesystem::path& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) fail("read", path, errno);
    std::string content;
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read", path, errno);
        }
        if (n == 0) break;
        content.append(chunk, static_cast<std::size_t>(n));
    }
    return content;
}

} // namespace Support
