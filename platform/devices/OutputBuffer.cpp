/*
 * Keeps the tail of a byte stream in a fixed ring. Writing starts just past the newest byte and
 * wraps at the end of the vector, while reading joins the two stretches back into order. The
 * vector never changes size after construction, so its length serves as the ceiling.
 */
#include "platform/devices/OutputBuffer.hpp"

#include <algorithm>

namespace KeloAPIKit {

OutputBuffer::OutputBuffer(std::size_t ceiling) : ring_(ceiling) {}

void OutputBuffer::append(std::string_view bytes) {
    std::scoped_lock lock(mutex_);
    total_ += bytes.size();
    const std::size_t capacity = ring_.size();
    if (capacity == 0) return;
    // Of a chunk larger than the ring only its tail can survive.
    if (bytes.size() >= capacity) {
        std::copy(bytes.end() - static_cast<std::ptrdiff_t>(capacity), bytes.end(), ring_.begin());
        start_ = 0;
        size_ = capacity;
        return;
    }
    // With a ceiling of 8 and 6 bytes kept from index 0, appending 5 writes 2 at index 6 and 3 at
    // index 0; 11 exceeds 8 by 3, so the oldest byte is now at index 3.
    std::size_t end = (start_ + size_) % capacity;
    const std::size_t first = std::min(bytes.size(), capacity - end);
    std::copy_n(bytes.begin(), first, ring_.begin() + static_cast<std::ptrdiff_t>(end));
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end(), ring_.begin());
    const std::size_t grown = size_ + bytes.size();
    if (grown > capacity) {
        start_ = (start_ + grown - capacity) % capacity;
        size_ = capacity;
    } else {
        size_ = grown;
    }
}

std::string OutputBuffer::contents() const {
    std::scoped_lock lock(mutex_);
    std::string bytes;
    bytes.reserve(size_);
    const std::size_t first = std::min(size_, ring_.size() - start_);
    bytes.append(ring_.data() + start_, first);
    bytes.append(ring_.data(), size_ - first);
    return bytes;
}

std::uint64_t OutputBuffer::total() const {
    std::scoped_lock lock(mutex_);
    return total_;
}

} // namespace KeloAPIKit
