/*
 * Builds WAVError values through named functions that fix the kind and the wording, so callers
 * pass in only the detail that varies.
 */
#include "loudness/wav/WAVError.hpp"

#include <fmt/core.h>

namespace ZuzaridiZid {

WAVError WAVError::unsupported(const std::string& detail) {
    return WAVError(Kind::unsupported, "unsupported WAV: " + detail);
}
WAVError WAVError::notRIFF() {
    return WAVError(Kind::notRIFF, "not a RIFF/WAVE file");
}
WAVError WAVError::noFormatChunk() {
    return WAVError(Kind::noFormatChunk, "no fmt chunk");
}
WAVError WAVError::noDataChunk() {
    return WAVError(Kind::noDataChunk, "no data chunk");
}
WAVError WAVError::truncated() {
    return WAVError(Kind::truncated, "truncated WAV");
}
// The declared size comes first: a chunk stating 100 bytes with 60 there is truncated(100, 60).
WAVError WAVError::truncated(std::uint64_t declared, std::uint64_t present) {
    return WAVError(Kind::truncated,
                    fmt::format("truncated WAV: data chunk declares {} bytes, only {} present", declared, present));
}

} // namespace ZuzaridiZid
