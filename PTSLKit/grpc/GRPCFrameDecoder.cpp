/*
 * Cuts a byte stream that arrives in pieces of any size into gRPC messages. Between calls pending_
 * holds the one unfinished frame, prefix included, so feed() can resume inside either part. After
 * the last piece finish() must be called, since only it reports a frame cut short.
 */
#include "PTSLKit/grpc/GRPCFrameDecoder.hpp"

#include "PTSLKit/grpc/GRPCError.hpp"

#include <algorithm>

namespace PTSLKit {
namespace {

constexpr std::size_t prefixSize = 5;

std::uint64_t messageLength(const std::uint8_t* prefix) {
    return std::uint64_t{prefix[1]} << 24 | std::uint64_t{prefix[2]} << 16 | std::uint64_t{prefix[3]} << 8 |
           std::uint64_t{prefix[4]};
}

} // namespace

std::vector<std::vector<std::uint8_t>> GRPCFrameDecoder::feed(std::span<const std::uint8_t> bytes) {
    std::vector<std::vector<std::uint8_t>> messages;
    for (;;) {
        if (pending_.size() < prefixSize) {
            if (bytes.empty()) break;
            const std::size_t need = std::min(prefixSize - pending_.size(), bytes.size());
            pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(need));
            bytes = bytes.subspan(need);
            if (pending_.size() < prefixSize) break;
            // The flag counts only once the whole prefix is there, as when a whole body is split.
            if (pending_[0] != 0) throw GRPCError::compressedUnsupported();
        }
        // Read again on each pass, as the prefix stays in pending_ until its frame is complete.
        const std::uint64_t length = messageLength(pending_.data());
        const std::uint64_t have = pending_.size() - prefixSize;
        // Takes no more than this frame lacks: with length 10, 4 bytes held and 8 arriving, it
        // takes 6 and leaves 2 for the next prefix. Length 0 takes none and yields an empty
        // message at once.
        const std::size_t need =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - have, bytes.size()));
        pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(need));
        bytes = bytes.subspan(need);
        if (pending_.size() - prefixSize < length) break;
        messages.emplace_back(pending_.begin() + prefixSize, pending_.end());
        pending_.clear();
    }
    return messages;
}

void GRPCFrameDecoder::finish() const {
    if (!pending_.empty()) throw GRPCError::badFrame();
}

} // namespace PTSLKit
