#include "loudness/wav/WAVFile.hpp"

#include "loudness/wav/WAVCoding.hpp"
#include "loudness/wav/WAVError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/errors/SupportError.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fmt/core.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace ZuzaridiZid {
namespace {

void putU16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

void putU32(std::string& out, std::size_t at, std::uint64_t value) {
    putU16(out, at, static_cast<std::uint32_t>(value & 0xFFFF));
    putU16(out, at + 2, static_cast<std::uint32_t>(value >> 16 & 0xFFFF));
}

// x scaled to full scale, rounded half away from zero and clamped; NaN reads as the top value.
std::int32_t quantise(double x, double scale, std::int32_t low, std::int32_t high) {
    if (std::isnan(x)) return high;
    const double v = std::round(x * scale);
    if (v <= low) return low;
    if (v >= high) return high;
    return static_cast<std::int32_t>(v);
}

// Where the samples are and how they are coded, as the chunks of a file state it.
struct Layout {
    WAVCoding coding;
    std::size_t dataStart = 0, dataEnd = 0;

    std::size_t frames() const { return (dataEnd - dataStart) / coding.frameBytes(); }
};

// The whole file in memory.
struct BytesSource {
    std::string_view bytes;
    std::size_t size() const { return bytes.size(); }
    std::string_view view(std::size_t at, std::size_t count) { return bytes.substr(at, count); }
};

// The text Support's whole-file read gives, so that both ways of reading fail alike.
WAVError readError(const std::filesystem::path& path, int error) {
    return WAVError(WAVError::Kind::io,
                    fmt::format("cannot read '{}': {}", path.filename().string(), std::strerror(error)));
}

WAVError notRegular(const std::filesystem::path& path) {
    return WAVError(WAVError::Kind::io, fmt::format("cannot read '{}': not a regular file", path.filename().string()));
}

// A regular file read piecewise: only the few bytes of chunk headers are fetched, one small
// window at a time, so the samples are never read. Opened without blocking: the open of a FIFO
// would wait for a writer that may never come.
class FileSource {
public:
    explicit FileSource(const std::filesystem::path& path)
        : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
        if (fd_ < 0) throw readError(path, errno);
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            const int error = errno;
            ::close(fd_);
            throw readError(path, error);
        }
        mode_ = status.st_mode;
        size_ = static_cast<std::size_t>(status.st_size);
    }
    ~FileSource() { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    /// Only a regular file has a size to trust.
    bool isRegular() const { return S_ISREG(mode_); }
    bool isFolder() const { return S_ISDIR(mode_); }
    std::size_t size() const { return size_; }
    std::string_view view(std::size_t at, std::size_t count) {
        if (at < start_ || at + count > start_ + window_.size()) fill(at, count);
        return std::string_view(window_).substr(at - start_, count);
    }

private:
    void fill(std::size_t at, std::size_t count) {
        const std::size_t want = std::min(size_ - at, std::max(count, windowBytes));
        window_.resize(want);
        start_ = at;
        std::size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd_, window_.data() + got, want - got, static_cast<off_t>(at + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw readError(path_, errno);
            }
            // The file got shorter since its size was taken: a whole read now would see it cut.
            if (n == 0) throw WAVError::truncated();
            got += static_cast<std::size_t>(n);
        }
    }

    static constexpr std::size_t windowBytes = 4096;
    const std::filesystem::path& path_;
    int fd_;
    mode_t mode_ = 0;
    std::size_t size_ = 0;
    std::string window_;
    std::size_t start_ = 0;
};

// Walks the chunks and checks the format, failing as a decode of the same bytes would. Every
// length is checked against the file size before a byte is looked at.
template <class Source> Layout readLayout(Source& source) {
    const std::size_t n = source.size();
    if (n < 12) throw WAVError::notRIFF();
    const std::string_view riff = source.view(0, 12);
    if (riff.substr(0, 4) != "RIFF" || riff.substr(8, 4) != "WAVE") throw WAVError::notRIFF();
    if (n < 20) throw WAVError::noFormatChunk();

    bool haveFormat = false, haveData = false;
    WAVCoding coding;
    std::size_t dataStart = 0, dataEnd = 0;
    std::size_t offset = 12;
    while (n >= offset + 8) {
        const std::string_view header = source.view(offset, 8);
        const std::string_view id = header.substr(0, 4);
        const std::size_t size = WAVCoding::u32(header, 4);
        const std::size_t body = offset + 8;
        if (id == "fmt ") {
            if (n < body + 16) throw WAVError::truncated();
            coding = WAVCoding::read(source.view(body, std::min(n - body, WAVCoding::fieldBytes)), size);
            haveFormat = true;
        } else if (id == "data") {
            dataStart = body;
            haveData = true;
            // A writer that streamed to a pipe could not go back to fill in the size: the
            // samples run to the end of the file, and nothing can follow them.
            if (size == WAVCoding::unsetSize) {
                dataEnd = n;
                break;
            }
            // Samples cut off by the end of the file are a damaged file, not a shorter take:
            // measured or imported, it would pass for a sound one.
            if (n - body < size) throw WAVError::truncated(size, n - body);
            dataEnd = body + size;
        }
        offset = body + size + (size % 2);
    }

    if (!haveFormat) throw WAVError::noFormatChunk();
    if (!haveData) throw WAVError::noDataChunk();
    coding.check();
    return {coding, dataStart, dataEnd};
}

} // namespace

WAVFile::Contents WAVFile::readData(std::string_view bytes) {
    BytesSource source{bytes};
    const Layout layout = readLayout(source);
    const std::size_t frames = layout.frames();
    Contents contents;
    contents.buffer.sampleRate = static_cast<double>(layout.coding.sampleRate);
    // One channel at a time: assign(n, vector(frames)) would hold a spare channel-sized copy.
    contents.buffer.channels.resize(layout.coding.channels);
    std::vector<double*> out;
    for (auto& channel : contents.buffer.channels) {
        channel.resize(frames);
        out.push_back(channel.data());
    }
    layout.coding.decode(reinterpret_cast<const unsigned char*>(bytes.data()) + layout.dataStart, frames,
                         out.data());
    contents.format = layout.coding.format();
    return contents;
}

WAVFile::Probe WAVFile::probeData(std::string_view bytes) {
    BytesSource source{bytes};
    const Layout layout = readLayout(source);
    return {layout.coding.format(), layout.frames()};
}

WAVFile::Probe WAVFile::probe(const std::filesystem::path& path) {
    FileSource source(path);
    // A folder fails with the text read() gives it. A FIFO, socket or device is never read: a
    // read could wait forever or never end.
    if (source.isFolder()) throw readError(path, EISDIR);
    if (!source.isRegular()) throw notRegular(path);
    const Layout layout = readLayout(source);
    return {layout.coding.format(), layout.frames()};
}

WAVFile::Contents WAVFile::read(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = Support::readWholeFile(path);
    } catch (const Support::SupportError& error) {
        throw WAVError(WAVError::Kind::io, error.description());
    }
    return readData(bytes);
}

void WAVFile::readBlocks(const std::filesystem::path& path,
                         const std::function<void(std::string_view)>& onBytes) {
    // Opened without blocking and refused unless regular, as probe() does: a FIFO under a
    // print's or a measured file's name would hold the open, and its read need never end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw readError(path, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw readError(path, errno);
    if (S_ISDIR(status.st_mode)) throw readError(path, EISDIR);
    if (!S_ISREG(status.st_mode)) throw notRegular(path);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // No bigger than the file, one byte more so that its end is met in the same read.
    const auto whole = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)) + 1;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(whole, 1 << 20)));
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw readError(path, errno);
        }
        if (n == 0) return;
        onBytes(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

std::string WAVFile::data(const AudioBuffer& buffer, const WAVFormat& format) {
    const std::size_t channelCount = buffer.channels.size();
    if (format.channels < 0 || static_cast<std::uint64_t>(format.channels) != channelCount)
        throw WAVError::unsupported(
            fmt::format("format names {} channels, buffer has {}", format.channels, channelCount));
    const std::size_t frames = buffer.frameCount();
    for (std::size_t c = 1; c < channelCount; ++c)
        if (buffer.channels[c].size() != frames)
            throw WAVError::unsupported(fmt::format("channel {} has {} samples, channel 1 has {}", c + 1,
                                                    buffer.channels[c].size(), frames));

    std::size_t bytesPerSample = 4;
    if (format.isFloat) {
        if (format.bitDepth != 32)
            throw WAVError::unsupported(fmt::format("{}-bit float writer", format.bitDepth));
    } else {
        // A plain format chunk must state whole bytes: sox refuses a 20-bit header over 3-byte
        // samples, so bit depths between whole bytes are not written at all.
        if (format.bitDepth != 16 && format.bitDepth != 24)
            throw WAVError::unsupported(fmt::format("{}-bit PCM writer", format.bitDepth));
        bytesPerSample = static_cast<std::size_t>(format.bitDepth / 8);
    }

    constexpr std::uint64_t u32Max = std::numeric_limits<std::uint32_t>::max();
    if (channelCount > 0xFFFF) throw WAVError::unsupported(fmt::format("{} channels", channelCount));
    if (format.sampleRate < 0 || static_cast<std::uint64_t>(format.sampleRate) > u32Max)
        throw WAVError::unsupported(fmt::format("sample rate {}", format.sampleRate));
    const std::uint64_t blockAlign = bytesPerSample * channelCount;
    if (blockAlign > 0xFFFF) throw WAVError::unsupported(fmt::format("block align {}", blockAlign));
    const std::uint64_t byteRate = static_cast<std::uint64_t>(format.sampleRate) * blockAlign;
    if (byteRate > u32Max) throw WAVError::unsupported(fmt::format("byte rate {}", byteRate));
    const std::uint64_t dataLength = static_cast<std::uint64_t>(frames) * blockAlign;
    if (dataLength + 60 > u32Max) throw WAVError::unsupported(fmt::format("{} bytes of samples", dataLength));

    // Float files carry the 18-byte format chunk and the fact chunk that non-PCM formats
    // need: without them libsndfile and sox warn about the header. The RIFF size counts the
    // pad byte after odd-length data, as the container requires.
    const std::size_t fmtSize = format.isFloat ? 18 : 16;
    const std::size_t headerSize = 12 + 8 + fmtSize + (format.isFloat ? 12 : 0) + 8;
    const std::uint64_t pad = dataLength % 2;
    std::string out(headerSize + dataLength + pad, '\0');
    std::memcpy(out.data(), "RIFF", 4);
    putU32(out, 4, headerSize - 8 + dataLength + pad);
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    putU32(out, 16, fmtSize);
    putU16(out, 20, format.isFloat ? 3 : 1);
    putU16(out, 22, static_cast<std::uint32_t>(channelCount));
    putU32(out, 24, static_cast<std::uint64_t>(format.sampleRate));
    putU32(out, 28, byteRate);
    putU16(out, 32, static_cast<std::uint32_t>(blockAlign));
    putU16(out, 34, static_cast<std::uint32_t>(format.bitDepth));
    std::size_t at = 20 + fmtSize; // cbSize, when present, stays 0
    if (format.isFloat) {
        std::memcpy(out.data() + at, "fact", 4);
        putU32(out, at + 4, 4);
        putU32(out, at + 8, frames);
        at += 12;
    }
    std::memcpy(out.data() + at, "data", 4);
    putU32(out, at + 4, dataLength);

    char* sample = out.data() + headerSize;
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channelCount; ++c) {
            const double x = buffer.channels[c][f];
            if (format.isFloat) {
                const float value = static_cast<float>(x);
                std::memcpy(sample, &value, 4);
            } else if (bytesPerSample == 2) {
                const auto v = static_cast<std::uint32_t>(quantise(x, 32767, -32768, 32767));
                sample[0] = static_cast<char>(v & 0xFF);
                sample[1] = static_cast<char>(v >> 8 & 0xFF);
            } else {
                const auto v = static_cast<std::uint32_t>(quantise(x, 8388607, -8388608, 8388607));
                sample[0] = static_cast<char>(v & 0xFF);
                sample[1] = static_cast<char>(v >> 8 & 0xFF);
                sample[2] = static_cast<char>(v >> 16 & 0xFF);
            }
            sample += bytesPerSample;
        }
    }
    return out;
}

void WAVFile::write(const AudioBuffer& buffer, const WAVFormat& format, const std::filesystem::path& path) {
    const std::string bytes = data(buffer, format);
    try {
        Support::writeFileAtomically(path, bytes);
    } catch (const Support::SupportError& error) {
        throw WAVError(WAVError::Kind::io, error.description());
    }
}

} // namespace ZuzaridiZid
