/*
 * Reads the fields of a WAV format chunk and turns raw sample bytes into doubles, one array per
 * channel. read() rejects unknown tags but leaves the channel count and sample size to check() or
 * decodable(). Those conditions must hold before decode(), which picks a decodeSamples() instance
 * from the tag and bytesPerSample().
 */
#include "loudness/wav/WAVCoding.hpp"

#include "loudness/wav/WAVError.hpp"

#include <cstring>
#include <fmt/core.h>

namespace ZuzaridiZid {
namespace {

std::uint32_t u16(std::string_view bytes, std::size_t at) {
    // Each byte is made unsigned before widening, since a negative char would fill the upper bits:
    // 80 BB gives 0xBB80, which is 48000.
    return static_cast<std::uint8_t>(bytes[at]) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
}

template <std::size_t bytesPerSample, bool isFloat>
void decodeSamples(const unsigned char* data, std::size_t frames, std::size_t channelCount,
                   double* const* channels) {
    const std::size_t stride = bytesPerSample * channelCount;
    for (std::size_t c = 0; c < channelCount; ++c) {
        double* out = channels[c];
        const unsigned char* in = data + c * bytesPerSample;
        for (std::size_t f = 0; f < frames; ++f, in += stride) {
            if constexpr (isFloat) {
                float value;
                std::memcpy(&value, in, 4);
                out[f] = value;
            } else if constexpr (bytesPerSample == 2) {
                const auto raw = static_cast<std::uint16_t>(in[0] | in[1] << 8);
                out[f] = static_cast<std::int16_t>(raw) * (1.0 / 32768);
            } else if constexpr (bytesPerSample == 3) {
                // The three bytes go to the top of the word so that the shift back down extends
                // the sign: FF FF FF becomes 0xFFFFFF00, then -1.
                const std::uint32_t raw =
                    std::uint32_t(in[0]) << 8 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[2]) << 24;
                out[f] = (static_cast<std::int32_t>(raw) >> 8) * (1.0 / 8388608);
            } else {
                const std::uint32_t raw = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 |
                                          std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
                out[f] = static_cast<std::int32_t>(raw) * (1.0 / 2147483648.0);
            }
        }
    }
}

} // namespace

std::uint32_t WAVCoding::u32(std::string_view bytes, std::size_t at) {
    return u16(bytes, at) | u16(bytes, at + 2) << 16;
}

WAVCoding WAVCoding::read(std::string_view fields, std::size_t size) {
    if (fields.size() < 16) throw WAVError::truncated();
    WAVCoding coding;
    coding.tag = u16(fields, 0);
    coding.channels = u16(fields, 2);
    coding.sampleRate = u32(fields, 4);
    coding.blockAlign = u16(fields, 12);
    coding.bits = u16(fields, 14);
    if (coding.tag == 0xFFFE) {
        // Both the size the chunk states and the bytes at hand must reach the sub-format, since
        // the file may end inside the chunk.
        if (size < 40 || fields.size() < fieldBytes)
            throw WAVError::unsupported("extensible fmt without a sub-format");
        coding.tag = u16(fields, 24);
    }
    if (coding.tag != 1 && coding.tag != 3) throw WAVError::unsupported(fmt::format("format tag {}", coding.tag));
    return coding;
}

std::size_t WAVCoding::bytesPerSample() const {
    const std::size_t rounded = (bits + 7) / 8;
    // 20 bits round up to 3 bytes, but stereo with a block align of 8 states 4, and that wins.
    // Whole-byte depths ignore the block align. Testing channels first keeps the remainder from
    // dividing by zero.
    if (bits % 8 != 0 && channels > 0 && blockAlign % channels == 0) {
        const std::size_t stated = blockAlign / channels;
        if (stated >= rounded && stated >= 2 && stated <= 4) return stated;
    }
    return rounded;
}

void WAVCoding::check() const {
    if (channels < 1) throw WAVError::unsupported("zero channels");
    const std::size_t size = bytesPerSample();
    if (size < 2 || size > 4) throw WAVError::unsupported(fmt::format("{}-bit", bits));
    if (tag == 3 && bits != 32) throw WAVError::unsupported(fmt::format("{}-bit float", bits));
}

// Mirrors the conditions of check() without throwing, so a change to one needs the same change in
// the other.
bool WAVCoding::decodable() const {
    const std::size_t size = bytesPerSample();
    return channels >= 1 && size >= 2 && size <= 4 && (tag != 3 || bits == 32);
}

WAVFormat WAVCoding::format() const {
    return WAVFormat{sampleRate, channels, bits, tag == 3};
}

void WAVCoding::decode(const unsigned char* data, std::size_t frames, double* const* out) const {
    // The tag is tested before the size because 32-bit PCM and float samples both take 4 bytes.
    if (tag == 3)
        decodeSamples<4, true>(data, frames, channels, out);
    else if (bytesPerSample() == 2)
        decodeSamples<2, false>(data, frames, channels, out);
    else if (bytesPerSample() == 3)
        decodeSamples<3, false>(data, frames, channels, out);
    else
        decodeSamples<4, false>(data, frames, channels, out);
}

} // namespace ZuzaridiZid
