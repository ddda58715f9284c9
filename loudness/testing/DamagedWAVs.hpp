#pragma once

// WAV files broken in the ways files arrive broken: cut anywhere, chunks missing or renamed,
// fields patched to values the reader refuses, sizes that disagree with the file. Shared by
// the tests that hold a header-only reading against a full decode.

#include "loudness/meter/AudioBuffer.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "loudness/wav/WAVFormat.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace DamagedWAVs {

struct Sample {
    std::string name;
    std::string bytes;
};

inline void patch(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string le32(std::uint64_t value) {
    std::string out(4, '\0');
    patch(out, 0, value, 4);
    return out;
}

/// A short file of `frames` frames written by the project's writer (header of 44 bytes for
/// PCM, 58 for float: fmt at 12, data id at 36 or 50).
inline std::string written(const ZuzaridiZid::WAVFormat& format, std::size_t frames) {
    ZuzaridiZid::AudioBuffer buffer{static_cast<double>(format.sampleRate), {}};
    for (std::int64_t c = 0; c < format.channels; ++c) {
        std::vector<double> channel(frames);
        for (std::size_t f = 0; f < frames; ++f)
            channel[f] = 0.5 * std::sin(0.1 * static_cast<double>(f + 7 * static_cast<std::size_t>(c)));
        buffer.channels.push_back(channel);
    }
    return ZuzaridiZid::WAVFile::data(buffer, format);
}

/// Whole files of each coding the writer makes, plus chunk layouts other programs write.
inline std::vector<Sample> intact() {
    const std::string pcm16 = written({48000, 2, 16, false}, 5);
    const std::string pcm24 = written({44100, 1, 24, false}, 7);
    const std::string float32 = written({96000, 2, 32, true}, 3);
    // A chunk of odd length before fmt (with its pad byte) and a LIST chunk after the data.
    std::string junkFirst =
        pcm24.substr(0, 12) + "junk" + le32(3) + "abc" + '\0' + pcm24.substr(12) + "LIST" + le32(4) + "INFO";
    patch(junkFirst, 4, junkFirst.size() - 8, 4);
    // 21 bytes of samples: the pad byte after them is missing at the end of the file.
    const std::string withoutPad = pcm24.substr(0, pcm24.size() - 1);
    // Sizes left at 0xFFFFFFFF by a writer streaming to a pipe, with half a frame at the end.
    std::string unsetSizes = pcm16 + "ab";
    patch(unsetSizes, 4, 0xFFFFFFFF, 4);
    patch(unsetSizes, 40, 0xFFFFFFFF, 4);
    return {{"16-bit stereo", pcm16},
            {"24-bit mono", pcm24},
            {"float stereo", float32},
            {"junk and LIST", junkFirst},
            {"odd data without its pad byte", withoutPad},
            {"sizes left unset", unsetSizes}};
}

/// Every damage of the table, applied to the writer's 16-bit stereo file of 5 frames.
inline std::vector<Sample> damaged() {
    const std::string base = written({48000, 2, 16, false}, 5); // 44-byte header, 20 bytes of samples
    auto with = [&](std::size_t at, std::uint64_t value, int width) {
        std::string bytes = base;
        patch(bytes, at, value, width);
        return bytes;
    };
    std::vector<Sample> samples = {
        {"empty", ""},
        {"header cut in RIFF", base.substr(0, 10)},
        {"header cut after WAVE", base.substr(0, 12)},
        {"header cut in fmt id", base.substr(0, 18)},
        {"header cut in fmt body", base.substr(0, 30)},
        {"header cut before data", base.substr(0, 36)},
        {"header cut in data header", base.substr(0, 40)},
        {"data header without samples", base.substr(0, 44)},
        {"data cut mid-frame", base.substr(0, 51)},
        {"data cut after 3 frames", base.substr(0, 56)},
        {"RIFX", with(0, 0x58464952, 4)},
        {"not WAVE", with(8, 0x45564157 + 1, 4)},
        {"no data chunk", with(36, 0x5f746164, 4)},
        {"no fmt chunk", with(12, 0x5f746d66, 4)},
        {"format tag 2", with(20, 2, 2)},
        {"format tag 0xFFFE with 16 bytes", with(20, 0xFFFE, 2)},
        {"zero channels", with(22, 0, 2)},
        {"8-bit", with(34, 8, 2)},
        {"40-bit", with(34, 40, 2)},
        {"20-bit in 4-byte blocks", with(34, 20, 2)},
        {"16-bit float", with(20, 3, 2)},
        {"sample rate 0", with(24, 0, 4)},
        {"data size larger than the file", with(40, 1000, 4)},
        {"data size odd", with(40, 19, 4)},
        {"data size 0xFFFFFFFF", with(40, 0xFFFFFFFF, 4)},
        {"fmt size 0xFFFFFFFF", with(16, 0xFFFFFFFF, 4)},
        {"fmt size odd", with(16, 17, 4)},
        {"RIFF size 0", with(4, 0, 4)},
        {"RIFF size huge", with(4, 0xFFFFFFF0, 4)},
        {"trailing 3 bytes", base + "abc"},
        {"trailing chunk cut short", base + "LIST" + le32(100) + "IN"},
        {"second data chunk", base + "data" + le32(4) + "abcd"},
    };
    return samples;
}

} // namespace DamagedWAVs
