#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace PTSLKit {

/// Splits a gRPC body into messages as its bytes arrive, in any chunking. Buffers at most
/// the one incomplete frame, and only the bytes actually received. One stream, one thread.
class GRPCFrameDecoder {
public:
    /// Takes the next bytes of the body; returns the messages they complete, in order.
    /// Throws GRPCError::compressedUnsupported once a whole prefix with a non-zero flag byte
    /// has arrived; the decoder is of no further use then.
    std::vector<std::vector<std::uint8_t>> feed(std::span<const std::uint8_t> bytes);

    /// At the end of the body: throws GRPCError::badFrame when a frame is left incomplete.
    void finish() const;

    /// True when no partial frame is buffered.
    bool idle() const noexcept { return pending_.empty(); }

private:
    std::vector<std::uint8_t> pending_;
};

} // namespace PTSLKit
