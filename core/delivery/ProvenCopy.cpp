#include "core/delivery/ProvenCopy.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/print/SHA256.hpp"
#include "support/files/FileDescriptor.hpp"
#include "support/files/PrivateFolder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TessalyCore {
namespace {

constexpr std::size_t chunkSize = 1 << 20;

// Reads an open file to its end in chunks handed to `sink`; its SHA-256, or nullopt (errno set)
// when a read fails. `size` is the file's size as the caller found it: the buffer is no bigger
// (one byte more, so that its end is met in the same read), as a delivery digests its receipts and
// small files many times over, and a megabyte zeroed for each was most of the work of reading them.
// A file that grew meanwhile is read to its end all the same.
std::optional<std::string> digestOf(int fd, off_t size, const std::function<void(std::string_view)>& sink) {
    SHA256 hasher;
    const auto whole = static_cast<std::size_t>(std::max<off_t>(size, 0)) + 1;
    std::string buffer(std::min(chunkSize, whole), '\0');
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return hasher.finishHex();
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        hasher.update(chunk);
        if (sink) sink(chunk);
    }
}

} // namespace

std::optional<std::string> ProvenCopy::deliveredName(const std::string& file) {
    if (file.find('\0') != std::string::npos) return std::nullopt;
    const std::string name = fs::path(file).filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

void ProvenCopy::stream(const PrintReceipt& receipt, const std::function<void(std::string_view)>& sink) {
    if (!deliveredName(receipt.file)) throw DeliveryError::missing(receipt.file);
    // Without blocking, and only a regular file: a FIFO or a device where a print was must not
    // hang the delivery.
    const Support::FileDescriptor in(::open(receipt.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.valid() && errno == ENOENT) throw DeliveryError::missing(receipt.file);
    struct stat facts {};
    if (!in.valid() || ::fstat(in.get(), &facts) != 0) throw DeliveryError::cannot("read", receipt.file, errno);
    if (S_ISDIR(facts.st_mode)) throw DeliveryError::cannot("read", receipt.file, EISDIR);
    if (!S_ISREG(facts.st_mode))
        throw DeliveryError::fileSystem(fmt::format("cannot read '{}': not a regular file", receipt.file));
    const auto digest = digestOf(in.get(), facts.st_size, sink);
    if (!digest) throw DeliveryError::cannot("read", receipt.file, errno);
    if (*digest != receipt.sha256) throw DeliveryError::hashMismatch(receipt.file);
}

std::string ProvenCopy::read(const PrintReceipt& receipt) {
    std::string bytes;
    std::error_code error;
    if (const auto size = fs::file_size(receipt.path, error); !error) bytes.reserve(size);
    stream(receipt, [&bytes](std::string_view chunk) { bytes.append(chunk); });
    return bytes;
}

void ProvenCopy::copy(const PrintReceipt& receipt, int folder, const std::string& name, const fs::path& shown,
                      unsigned mode) {
    // The owner's alone until it is whole and synced.
    const Support::FileDescriptor out(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) throw DeliveryError::cannot("copy", shown, errno);
    try {
        stream(receipt, [&](std::string_view chunk) {
            while (!chunk.empty()) {
                const ssize_t put = ::write(out.get(), chunk.data(), chunk.size());
                if (put < 0 && errno != EINTR) throw DeliveryError::cannot("copy", shown, errno);
                if (put > 0) chunk.remove_prefix(static_cast<std::size_t>(put));
            }
        });
        ::fchmod(out.get(), mode & ~Support::creationMask());
        if (::fsync(out.get()) != 0) throw DeliveryError::cannot("copy", shown, errno);
    } catch (...) {
        ::unlinkat(folder, name.c_str(), 0);
        throw;
    }
}

int ProvenCopy::writeNew(int folder, const std::string& name, std::string_view text) {
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = 0;
    for (std::string_view rest = text; !rest.empty() && !error;) {
        const ssize_t put = ::write(fd, rest.data(), rest.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) error = errno;
        else rest.remove_prefix(static_cast<std::size_t>(put));
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    ::close(fd);
    if (error) ::unlinkat(folder, name.c_str(), 0);
    return error;
}

ProvenCopy::Identity ProvenCopy::Identity::of(const struct stat& facts) {
    return {static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino), facts.st_size,
            facts.st_mtim.tv_sec, facts.st_mtim.tv_nsec, facts.st_ctim.tv_sec, facts.st_ctim.tv_nsec};
}

std::optional<ProvenCopy::Read> ProvenCopy::readAt(int folder, const std::string& name, std::string* text,
                                                    std::size_t limit) {
    const Support::FileDescriptor in(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat facts {};
    if (!in.valid() || ::fstat(in.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    if (text && static_cast<std::size_t>(facts.st_size) > limit) return std::nullopt;
    bool fits = true;
    auto digest = digestOf(in.get(), facts.st_size, [&](std::string_view chunk) {
        if (!text) return;
        if (text->size() + chunk.size() > limit) fits = false;
        if (fits) text->append(chunk);
    });
    if (!fits || !digest) return std::nullopt;
    Read read{std::move(*digest)};
    if (struct stat after {}; ::fstat(in.get(), &after) == 0 && Identity::of(after) == Identity::of(facts))
        read.identity = Identity::of(facts);
    return read;
}

std::optional<std::string> ProvenCopy::digestAt(int folder, const std::string& name, std::string* text,
                                                std::size_t limit) {
    auto read = readAt(folder, name, text, limit);
    if (!read) return std::nullopt;
    return std::move(read->sha256);
}

std::optional<ProvenCopy::Identity> ProvenCopy::identityAt(int folder, const std::string& name) {
    struct stat facts {};
    if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    return Identity::of(facts);
}

} // namespace TessalyCore
