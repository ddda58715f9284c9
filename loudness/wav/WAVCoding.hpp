#pragma once

#include "loudness/wav/WAVFormat.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ZuzaridiZid {

/// How a file's samples are coded, as its format chunk states it: the fields the readers share,
/// so that a whole read, a header probe and a streaming decode fail alike. Pure: any thread.
struct WAVCoding {
    /// Bytes of a format chunk that are read (the extensible chunk's sub-format ends at 26).
    static constexpr std::size_t fieldBytes = 26;
    /// The data size a writer leaves when it streams to a pipe and cannot go back to set it:
    /// the samples run to the end of the file.
    static constexpr std::uint32_t unsetSize = 0xFFFFFFFF;

    std::uint32_t tag = 0; ///< 1 PCM, 3 float (an extensible chunk's sub-format)
    std::uint32_t channels = 0, sampleRate = 0, blockAlign = 0, bits = 0;

    /// Reads a format chunk from its first bytes: `fields` holds fieldBytes of them, or fewer
    /// when the file ends sooner; `size` is the size its header states. Throws WAVError
    /// (truncated under 16 bytes; unsupported for an extensible chunk without its sub-format
    /// and for any coding but PCM and float).
    static WAVCoding read(std::string_view fields, std::size_t size);

    /// The bytes that hold one sample: bit depths between whole bytes sit in the next larger
    /// container, or in the larger one the block align names (20-bit audio in 4 bytes).
    std::size_t bytesPerSample() const;
    /// Bytes of one frame of every channel.
    std::size_t frameBytes() const { return bytesPerSample() * channels; }
    /// Throws WAVError(unsupported) when the samples cannot be decoded: no channels, sample
    /// sizes other than 2 to 4 bytes, float that is not 32-bit.
    void check() const;
    /// check() would not throw.
    bool decodable() const;
    WAVFormat format() const;

    /// Decodes `frames` whole frames at `data` into out[c][0...frames-1] for every channel c.
    /// Integer samples become -1...1 scaled by their container; float samples stay as they are.
    /// Only for a decodable coding.
    void decode(const unsigned char* data, std::size_t frames, double* const* out) const;

    /// The little-endian 32-bit number at `at` (4 bytes must be there).
    static std::uint32_t u32(std::string_view bytes, std::size_t at);

    bool operator==(const WAVCoding&) const = default;
};

} // namespace ZuzaridiZid
