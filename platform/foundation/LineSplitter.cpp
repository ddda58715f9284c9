#include "platform/foundation/LineSplitter.hpp"

#include "support/text/Text.hpp"

namespace KeloAPIKit {

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (const char byte : bytes) {
        if (byte != '\n') {
            buffer_.push_back(byte);
            continue;
        }
        if (!buffer_.empty() && buffer_.back() == '\r') buffer_.pop_back();
        lines.push_back(Support::Text::repairedUTF8(buffer_));
        buffer_.clear(); // keeps its capacity
    }
    return lines;
}

std::optional<std::string> LineSplitter::finish() {
    if (buffer_.empty()) return std::nullopt;
    std::string last = Support::Text::repairedUTF8(buffer_);
    buffer_.clear();
    return last;
}

} // namespace KeloAPIKit
