#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// Turns a byte stream, in any chunking, into text lines. Only LF ends a line; a CR directly
/// before the LF is dropped and a CR anywhere else stays. Each line is made valid UTF-8 (an
/// ill-formed sequence becomes U+FFFD). One buffer is reused, so memory stays at one line, and a
/// line may not grow past the limit. Not thread-safe: one producer feeds it.
class LineSplitter {
public:
    /// The most bytes one line may hold, without its terminator: the event stream's own limit.
    static constexpr std::size_t defaultLimit = std::size_t{64} << 20;

    explicit LineSplitter(std::size_t limit = defaultLimit) : limit_(limit) {}

    /// Appends the lines completed by `bytes` to `lines`, in order. Throws KeloError (transport)
    /// when a line grows past the limit; the lines completed before it are in `lines` already,
    /// and the stream is not worth reading further.
    void feed(std::string_view bytes, std::vector<std::string>& lines);
    /// The unterminated last line, kept as it is (a trailing CR included); nullopt when the
    /// stream ended right after an LF. Empties the buffer. Throws like feed for a line past the
    /// limit.
    std::optional<std::string> finish();

private:
    std::size_t limit_;
    std::string buffer_;
};

} // namespace KeloAPIKit
