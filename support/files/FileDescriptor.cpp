#include "support/files/FileDescriptor.hpp"

#include <unistd.h>
#include <utility>

namespace Support {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::release() noexcept {
    return std::exchange(fd_, -1);
}

} // namespace Support
