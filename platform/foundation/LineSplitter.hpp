#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// Turns a byte stream, in any chunking, into text lines. Only LF ends a line; a CR directly
/// before the LF is dropped and a CR anywhere else stays. Each line is made valid UTF-8 (an
/// ill-formed sequence becomes U+FFFD). One buffer is reused, so memory stays at one line.
/// Not thread-safe: one producer feeds it.
class LineSplitter {
public:
    /// The lines completed by `bytes`, in order.
    std::vector<std::string> feed(std::string_view bytes);
    /// The unterminated last line, kept as it is (a trailing CR included); nullopt when the
    /// stream ended right after an LF. Empties the buffer.
    std::optional<std::string> finish();

private:
    std::string buffer_;
};

} // namespace KeloAPIKit
