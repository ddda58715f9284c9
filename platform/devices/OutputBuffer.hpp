#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The newest `ceiling` bytes of an endless stream: a ring, so keeping them costs the same
/// whatever has gone before. Thread rule: one writer and any readers at once; every member
/// takes the buffer's own lock and holds it only while copying bytes.
class OutputBuffer {
public:
    explicit OutputBuffer(std::size_t ceiling);

    /// Adds `bytes` at the end, dropping the oldest bytes beyond the ceiling.
    void append(std::string_view bytes);

    /// The bytes kept, oldest first (at most the ceiling).
    std::string contents() const;

    /// Every byte ever appended, kept or dropped.
    std::uint64_t total() const;

private:
    mutable std::mutex mutex_;
    std::vector<char> ring_;
    std::size_t start_ = 0; // index of the oldest byte kept
    std::size_t size_ = 0;
    std::uint64_t total_ = 0;
};

} // namespace KeloAPIKit
