#include "platform/foundation/LineSplitter.hpp"

#include "platform/foundation/KeloError.hpp"
#include "support/text/Text.hpp"

namespace KeloAPIKit {
namespace {

KeloError tooLong() {
    return KeloError::transport("the server sent a line that is too long");
}

} // namespace

void LineSplitter::feed(std::string_view bytes, std::vector<std::string>& lines) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view part = bytes.substr(0, end);
        // One byte over the limit may still be the CR that the LF drops; more is too long.
        if (buffer_.size() + part.size() > limit_ + 1) throw tooLong();
        buffer_.append(part);
        if (end == std::string_view::npos) return;
        bytes.remove_prefix(end + 1);
        if (!buffer_.empty() && buffer_.back() == '\r') buffer_.pop_back();
        if (buffer_.size() > limit_) throw tooLong();
        lines.push_back(Support::Text::repairedUTF8(buffer_));
        buffer_.clear(); // keeps its capacity
    }
}

std::optional<std::string> LineSplitter::finish() {
    if (buffer_.empty()) return std::nullopt;
    if (buffer_.size() > limit_) throw tooLong();
    std::string last = Support::Text::repairedUTF8(buffer_);
    buffer_.clear();
    return last;
}

} // namespace KeloAPIKit
