#pragma once

#include "loudness/meter/AudioBuffer.hpp"
#include "loudness/wav/WAVFormat.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ZuzaridiZid {

/// RIFF/WAVE files: reads 16-, 24- and 32-bit integer PCM and 32-bit float in the plain or the
/// extensible format chunk; writes 16- and 24-bit PCM with a 44-byte header and 32-bit float
/// with a 58-byte one (18-byte format chunk and a fact chunk).
/// Everything throws WAVError. Pure apart from the file access: any thread.
struct WAVFile {
    struct Contents {
        AudioBuffer buffer;
        WAVFormat format;
        bool operator==(const Contents&) const = default;
    };

    /// Decodes the bytes of a whole file. Integer samples become -1...1 (scaled by their
    /// container: 20-bit audio in 3-byte containers divides by 2^23); float samples are kept
    /// as they are. Unknown chunks are skipped; a trailing partial frame is dropped. A data
    /// chunk that ends before its declared size is refused (truncated, with both sizes); only
    /// the pad byte after odd-length data may be missing at the end of the file. A data size of
    /// 0xFFFFFFFF (left unset by a writer streaming to a pipe) reads to the end of the file.
    static Contents readData(std::string_view bytes);

    /// What the header says of a file's audio, learnt without decoding a sample.
    struct Probe {
        WAVFormat format;
        std::size_t frames = 0; ///< whole frames the data chunk holds (as read() would decode)
        /// frames / sample rate in seconds, exactly as AudioBuffer::durationSeconds of the
        /// decoded file; 0 when the rate is 0.
        double durationSeconds() const {
            return format.sampleRate > 0
                       ? static_cast<double>(frames) / static_cast<double>(format.sampleRate)
                       : 0.0;
        }
        bool operator==(const Probe&) const = default;
    };

    /// The format and length of the bytes of a whole file; fails exactly where readData()
    /// fails, with the same error.
    static Probe probeData(std::string_view bytes);

    /// As probeData() on the file, reading only its chunk headers (a few kilobytes, whatever
    /// the file's length). Fails exactly as read() fails on the same file, except that it never
    /// blocks: a FIFO, socket or device is opened without waiting and refused unread with
    /// WAVError(io) "cannot read 'NAME': not a regular file".
    static Probe probe(const std::filesystem::path& path);

    /// Reads the whole file into memory and decodes it. A file that cannot be read throws
    /// WAVError(io) with the file system's text.
    static Contents read(const std::filesystem::path& path);

    /// Reads the file at `path` from its start to its end, handing the bytes to `onBytes` in
    /// blocks of at most 1 MiB as they are read, so memory does not grow with the file. A file
    /// that cannot be read throws WAVError(io) with read()'s text; a FIFO, socket or device is
    /// refused at once, unread, as probe() refuses it; whatever `onBytes` throws passes through.
    static void readBlocks(const std::filesystem::path& path,
                           const std::function<void(std::string_view)>& onBytes);

    /// The bytes of a WAV file holding `buffer` in `format` (the header's rate is the format's).
    /// Throws WAVError(unsupported) when the channel counts differ, the channels differ in
    /// length, the coding is not 16-/24-bit PCM or 32-bit float, or a header field overflows.
    static std::string data(const AudioBuffer& buffer, const WAVFormat& format);

    /// Encodes as data() does and writes the file atomically (complete or absent).
    static void write(const AudioBuffer& buffer, const WAVFormat& format, const std::filesystem::path& path);

    WAVFile() = delete;
};

} // namespace ZuzaridiZid
