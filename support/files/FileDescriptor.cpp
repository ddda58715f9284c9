/*
 * Closes, hands over and lists through owned descriptors; -1 marks an object that owns nothing, so
 * a descriptor given up by release() is not closed here again.
 */
#include "support/files/FileDescriptor.hpp"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace Support {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() noexcept {
    return std::exchange(fd_, -1);
}

std::vector<std::string> FileDescriptor::namesIn(int folder) {
    std::vector<std::string> names;
    // Opening "." anew gives a separate read position; a duplicate would share and move the
    // caller's.
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return names;
    DIR* listing = ::fdopendir(own);
    // On success the listing owns `own` and closedir() closes it; only a failure leaves it to
    // close here.
    if (!listing) {
        ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace Support
