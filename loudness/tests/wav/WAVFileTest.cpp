/*
 * Tests reading and writing of WAV bytes and files against headers built by hand. Small helpers
 * put together little-endian fields, chunks and RIFF files, so a test can declare sizes and
 * formats that the writer would never produce. The read tests cover refusals, the walk over chunks
 * and the scaling of each sample coding; the write tests compare whole files byte for byte and
 * then read them back. Integer samples are written with a scale of 32767 or 8388607 but read with
 * 32768 or 8388608, and several expected values depend on that difference.
 */
#include "loudness/wav/WAVFile.hpp"
#include "loudness/wav/WAVError.hpp"

#include "loudness/testing/TestSignals.hpp"
#include "support/testing/ScratchFolder.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace WAVFileTests {

using namespace ZuzaridiZid;
using SupportTest::expectThrowsExactly;

// Lowest byte first, as RIFF stores its numbers: le(0x8000, 2) gives the bytes 00 80. Bits above
// the requested width are dropped.
std::string le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// Declares the true body size unless another one is given. UINT32_MAX is the mark for "not given",
// so a chunk that really declares 0xFFFFFFFF has to be put together by hand, as the tests for
// unset sizes do.
std::string chunk(const std::string& id, const std::string& body, std::uint32_t declared = UINT32_MAX) {
    std::string out = id + le(declared == UINT32_MAX ? body.size() : declared, 4) + body;
    // The pad byte follows the real body length, not the declared one.
    if (body.size() % 2) out += '\0';
    return out;
}

// The 16 bytes of a plain format chunk. A block align of 0 means that it is worked out here, so a
// row needing another container size or a nonzero value for zero channels passes its own.
std::string fmtBody(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                    std::uint32_t blockAlign = 0) {
    // Bits are rounded up to whole bytes: 12 bits take 2 bytes and 20 bits take 3, times the
    // channels.
    if (blockAlign == 0) blockAlign = channels * ((bits + 7) / 8);
    return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * blockAlign, 4) + le(blockAlign, 2) +
           le(bits, 2);
}

// A 40-byte extensible format: the tag 0xFFFE only announces the extension, and the sub-format
// says how the samples are coded. The 22 counts the bytes after it, 2 + 4 + 2 + 14. The trailing
// string needs its explicit length because it contains zero bytes.
std::string extensibleBody(std::uint32_t channels, std::uint32_t bits, std::uint32_t subFormat) {
    return fmtBody(0xFFFE, channels, 48000, bits) + le(22, 2) + le(bits, 2) + le(3, 4) + le(subFormat, 2) +
           std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
}

std::string riff(const std::string& chunks) {
    return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks;
}

TEST(WAVFileRead, RefusesWhatItCannotDecode) {
    const std::string pcm16 = chunk("fmt ", fmtBody(1, 2, 48000, 16));
    const std::string data = chunk("data", std::string(8, '\0'));
    struct Case {
        const char* name;
        std::string bytes;
        WAVError::Kind kind;
        const char* text;
    };
    // The rows stop the reader at successive stages. Eleven bytes are one short of the RIFF
    // header, and sixteen leave 4 bytes where a chunk header needs 8. A data size of 0xFFFFFFFE is
    // an ordinary size and counts as truncated; only 0xFFFFFFFF means unset. In the last row both
    // the format and some of the data are absent, and the truncation is what gets reported.
    const Case cases[] = {
        {"eleven bytes", std::string("RIFF\0\0\0\0WAV", 11), WAVError::Kind::notRIFF, "not a RIFF/WAVE file"},
        {"big-endian RIFX", "RIFX" + le(4, 4) + "WAVE" + pcm16 + data, WAVError::Kind::notRIFF,
         "not a RIFF/WAVE file"},
        {"64-bit RF64", "RF64" + le(4, 4) + "WAVE" + pcm16 + data, WAVError::Kind::notRIFF,
         "not a RIFF/WAVE file"},
        {"AIFF", "FORM" + le(4, 4) + "AIFF" + pcm16, WAVError::Kind::notRIFF, "not a RIFF/WAVE file"},
        {"sixteen bytes", "RIFF" + le(8, 4) + "WAVE" + le(0, 4), WAVError::Kind::noFormatChunk,
         "no fmt chunk"},
        {"format chunk cut short", riff("fmt " + le(16, 4) + fmtBody(1, 2, 48000, 16).substr(0, 15)),
         WAVError::Kind::truncated, "truncated WAV"},
        {"no data chunk", riff(pcm16 + chunk("LIST", "abcd")), WAVError::Kind::noDataChunk, "no data chunk"},
        {"no format chunk", riff(data), WAVError::Kind::noFormatChunk, "no fmt chunk"},
        {"8-bit", riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + data), WAVError::Kind::unsupported,
         "unsupported WAV: 8-bit"},
        {"64-bit float", riff(chunk("fmt ", fmtBody(3, 1, 8000, 64)) + data), WAVError::Kind::unsupported,
         "unsupported WAV: 64-bit"},
        {"16-bit float", riff(chunk("fmt ", fmtBody(3, 1, 8000, 16)) + data), WAVError::Kind::unsupported,
         "unsupported WAV: 16-bit float"},
        {"ADPCM", riff(chunk("fmt ", fmtBody(2, 1, 8000, 16)) + data), WAVError::Kind::unsupported,
         "unsupported WAV: format tag 2"},
        {"zero channels", riff(chunk("fmt ", fmtBody(1, 0, 8000, 16, 2)) + data), WAVError::Kind::unsupported,
         "unsupported WAV: zero channels"},
        {"extensible of 18 bytes", riff(chunk("fmt ", fmtBody(0xFFFE, 1, 8000, 16) + le(0, 2)) + data),
         WAVError::Kind::unsupported, "unsupported WAV: extensible fmt without a sub-format"},
        {"extensible sub-format ADPCM", riff(chunk("fmt ", extensibleBody(1, 16, 2)) + data),
         WAVError::Kind::unsupported, "unsupported WAV: format tag 2"},
        {"data larger than the file", riff(pcm16 + "data" + le(1000, 4) + std::string(10, '\0')),
         WAVError::Kind::truncated, "truncated WAV: data chunk declares 1000 bytes, only 10 present"},
        {"data header without samples", riff(pcm16 + "data" + le(8, 4)), WAVError::Kind::truncated,
         "truncated WAV: data chunk declares 8 bytes, only 0 present"},
        {"odd data missing its last byte", riff(pcm16 + "data" + le(9, 4) + std::string(8, '\0')),
         WAVError::Kind::truncated, "truncated WAV: data chunk declares 9 bytes, only 8 present"},
        {"data size one short of unset, past the end", riff(pcm16 + "data" + le(0xFFFFFFFE, 4) + std::string(10, '\0')),
         WAVError::Kind::truncated, "truncated WAV: data chunk declares 4294967294 bytes, only 10 present"},
        {"data before fmt cut short", riff("data" + le(8, 4) + std::string(4, '\0')), WAVError::Kind::truncated,
         "truncated WAV: data chunk declares 8 bytes, only 4 present"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectThrowsExactly<WAVError>([&] { WAVFile::readData(c.bytes); }, c.kind, c.text);
    }
}

TEST(WAVFileRead, WalksChunksAndKeepsWholeFrames) {
    // Ten bytes: two stereo frames of 16 bits, then "xy", which is half of a third frame and must
    // not turn into samples.
    const std::string samples = le(0x8000, 2) + le(0x7FFF, 2) + le(0x0001, 2) + le(0xFFFF, 2) + "xy";
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t frames;
    };
    // The rows differ in layout but hold the same two frames. After the odd "junk" chunk the
    // reader has to step over the pad byte, or it would look for the next header one byte too
    // early. The 9-byte data chunk ends the file without its pad byte, which is accepted because
    // the declared bytes are all there.
    const Case cases[] = {
        {"odd chunk before fmt",
         riff(chunk("junk", "abc") + chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", samples)), 2},
        {"odd data without its pad byte at the end",
         riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + "data" + le(9, 4) + samples.substr(0, 9)), 2},
        {"later fmt replaces the first",
         riff(chunk("fmt ", fmtBody(1, 1, 8000, 24)) + chunk("fmt ", fmtBody(1, 2, 48000, 16)) +
              chunk("data", samples)),
         2},
        {"fewer than 8 bytes after the data",
         riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", samples) + "abc"), 2},
        // A writer streaming to a pipe cannot go back to set the sizes: the samples run to the
        // end of the file, and the partial frame there is dropped.
        {"data and RIFF sizes left unset",
         "RIFF" + le(0xFFFFFFFF, 4) + "WAVE" + chunk("fmt ", fmtBody(1, 2, 48000, 16)) + "data" +
             le(0xFFFFFFFF, 4) + samples,
         2},
        {"data size left unset after a LIST chunk",
         riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("LIST", "INFOISFT") + "data" + le(0xFFFFFFFF, 4) +
              samples),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WAVFile::Contents contents = WAVFile::readData(c.bytes);
        EXPECT_EQ(contents.format, (WAVFormat{48000, 2, 16, false}));
        EXPECT_EQ(contents.buffer.sampleRate, 48000);
        // The frames are taken apart by channel: codes 0x8000 and 0x0001 go left, 0x7FFF and
        // 0xFFFF go right. Dividing by 32768 gives -1 and 1/32768, then 32767/32768 and -1/32768.
        EXPECT_EQ(contents.buffer.channels,
                  (std::vector<std::vector<double>>{{-1.0, 1.0 / 32768}, {0.999969482421875, -1.0 / 32768}}));
    }
}

TEST(WAVFileRead, DecodesEachSampleCoding) {
    struct Case {
        const char* name;
        std::string fmt;
        std::string data;
        std::vector<double> samples;
        WAVFormat format;
    };
    const float onePointFive = 1.5f;
    std::string floatBytes(4, '\0');
    // Copies the float in the byte order of the machine, which matches the file's on a
    // little-endian one.
    std::memcpy(floatBytes.data(), &onePointFive, 4);
    // Integer samples are divided by half the range of their container: 0x400000 / 2^23 and
    // 0x40000000 / 2^31 both give 0.5, and 0xC000 read as -16384 gives -0.5. The format still
    // reports the declared 20 or 12 bits, not the container width. A sample rate of 0 is passed
    // through and does not stop the decoding.
    const Case cases[] = {
        {"24-bit",
         fmtBody(1, 1, 44100, 24),
         le(0x800000, 3) + le(0x7FFFFF, 3) + le(1, 3),
         {-1.0, 8388607.0 / 8388608, 1.0 / 8388608},
         {44100, 1, 24, false}},
        {"32-bit",
         fmtBody(1, 1, 44100, 32),
         le(0x80000000, 4) + le(0x40000000, 4),
         {-1.0, 0.5},
         {44100, 1, 32, false}},
        {"float kept beyond full scale", fmtBody(3, 1, 96000, 32), floatBytes, {1.5}, {96000, 1, 32, true}},
        {"extensible PCM", extensibleBody(1, 16, 1), le(0x4000, 2), {0.5}, {48000, 1, 16, false}},
        {"extensible float", extensibleBody(1, 32, 3), floatBytes, {1.5}, {48000, 1, 32, true}},
        // 20-bit audio sits left-justified in 3-byte containers and scales by the container.
        {"20-bit in 3 bytes",
         fmtBody(1, 1, 48000, 20, 3),
         le(0x400000, 3) + le(0x800000, 3),
         {0.5, -1.0},
         {48000, 1, 20, false}},
        {"20-bit in 4 bytes", fmtBody(1, 1, 48000, 20, 4), le(0x40000000, 4), {0.5}, {48000, 1, 20, false}},
        {"12-bit in 2 bytes", fmtBody(1, 1, 48000, 12), le(0xC000, 2), {-0.5}, {48000, 1, 12, false}},
        {"sample rate 0", fmtBody(1, 1, 0, 16), le(0x4000, 2), {0.5}, {0, 1, 16, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WAVFile::Contents contents =
            WAVFile::readData(riff(chunk("fmt ", c.fmt) + chunk("data", c.data)));
        EXPECT_EQ(contents.format, c.format);
        // Ends the test here if there is no channel, as the next line would read past an empty
        // list.
        ASSERT_EQ(contents.buffer.channels.size(), 1u);
        EXPECT_EQ(contents.buffer.channels[0], c.samples);
    }
}

TEST(WAVFileWrite, HeaderAndSampleBytes) {
    struct Case {
        const char* name;
        AudioBuffer buffer;
        WAVFormat format;
        std::string expected;
    };
    const std::string floats = [] {
        std::string out(8, '\0');
        const float v[2] = {1.2f, -1.2f};
        std::memcpy(out.data(), v, 8);
        return out;
    }();
    // Builds the expected header from its fields, apart from the writer. Tag 3 selects the float
    // layout, which has a longer format chunk and a fact chunk with the frame count.
    auto header = [](std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                     std::uint32_t bytesPerSample, std::uint32_t dataLength) {
        const bool isFloat = tag == 3;
        // Guards the division for the row without channels, whose frame count is then 0.
        const std::uint32_t frames = channels ? dataLength / (channels * bytesPerSample) : 0;
        // The 36 is "WAVE" with 4 bytes, the format chunk with 24 and the data header with 8.
        // Float adds 2 bytes to the format and a 12-byte fact chunk, which makes 50. An odd data
        // length adds 1 for the pad byte.
        return "RIFF" + le(dataLength + dataLength % 2 + (isFloat ? 50 : 36), 4) + "WAVEfmt " +
               le(isFloat ? 18 : 16, 4) + le(tag, 2) + le(channels, 2) + le(rate, 4) +
               le(rate * channels * bytesPerSample, 4) + le(channels * bytesPerSample, 2) + le(bits, 2) +
               (isFloat ? le(0, 2) + "fact" + le(4, 4) + le(frames, 4) : "") + "data" + le(dataLength, 4);
    };
    // In the first row 1.2 goes past the top and stops at 32767, while -1.2 stops at -32768,
    // stored as 0x8000. The values at half a step become 1 and -1, the latter stored as 0xFFFF.
    // NaN is written as 32767, the same code as a sample above full scale.
    const Case cases[] = {
        {"16-bit clamps and rounds half away from zero",
         {44100, {{1.2, -1.2, 0.5 / 32767, -0.5 / 32767, std::nan("")}}},
         {44100, 1, 16, false},
         header(1, 1, 44100, 16, 2, 10) + le(32767, 2) + le(0x8000, 2) + le(1, 2) + le(0xFFFF, 2) +
             le(32767, 2)},
        {"24-bit clamps",
         {48000, {{1.2}, {-1.2}}},
         {48000, 2, 24, false},
         header(1, 2, 48000, 24, 3, 6) + le(8388607, 3) + le(0x800000, 3)},
        {"mono 24-bit frame gets a pad byte",
         {48000, {{0.0}}},
         {48000, 1, 24, false},
         header(1, 1, 48000, 24, 3, 3) + le(0, 3) + std::string(1, '\0')},
        {"float is not clamped",
         {96000, {{1.2, -1.2}}},
         {96000, 1, 32, true},
         header(3, 1, 96000, 32, 4, 8) + floats},
        {"no channel", {48000, {}}, {48000, 0, 16, false}, header(1, 0, 48000, 16, 2, 0)},
        {"the header's rate is the format's",
         {1, {{0.0}}},
         {22050, 1, 16, false},
         header(1, 1, 22050, 16, 2, 2) + le(0, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WAVFile::data(c.buffer, c.format), c.expected);
    }
    // The RIFF size counts the pad byte: the file is 48 bytes, so it reads 40.
    const std::string mono24 = WAVFile::data(AudioBuffer{48000, {{0.0}}}, {48000, 1, 24, false});
    EXPECT_EQ(mono24.size(), 48u);
    EXPECT_EQ(mono24.substr(4, 4), le(40, 4));
    // Two channels of 3 bytes make an even 6, so there is no pad byte and the file is 44 + 6
    // bytes.
    EXPECT_EQ(WAVFile::data(AudioBuffer{48000, {{0.0}, {0.0}}}, {48000, 2, 24, false}).size(), 50u);
}

TEST(WAVFileWrite, RefusesWhatItCannotWrite) {
    struct Case {
        const char* name;
        AudioBuffer buffer;
        WAVFormat format;
        const char* text;
    };
    // The limits come from the widths of the header fields. A rate of 4294967295 still fits 32
    // bits, but with 2 bytes a frame the byte rate no longer does. Both rows with very many
    // channels break further limits too, so they also fix the order of the checks: 65536 channels
    // are reported before their block align of 131072, and the block align of 90000 before a byte
    // rate of 4320000000. Their channels are empty because the refusal needs no samples.
    const Case cases[] = {
        {"channel counts differ",
         {48000, {{0.0}}},
         {48000, 2, 16, false},
         "unsupported WAV: format names 2 channels, buffer has 1"},
        {"no channel in the buffer",
         {48000, {}},
         {48000, 2, 16, false},
         "unsupported WAV: format names 2 channels, buffer has 0"},
        {"32-bit PCM", {48000, {{0.0}}}, {48000, 1, 32, false}, "unsupported WAV: 32-bit PCM writer"},
        {"8-bit PCM", {48000, {{0.0}}}, {48000, 1, 8, false}, "unsupported WAV: 8-bit PCM writer"},
        // Bit depths between whole bytes: sox refuses such a header, so the writer does too.
        {"20-bit PCM", {48000, {{0.0}}}, {48000, 1, 20, false}, "unsupported WAV: 20-bit PCM writer"},
        {"12-bit PCM", {48000, {{0.0}}}, {48000, 1, 12, false}, "unsupported WAV: 12-bit PCM writer"},
        {"24-bit float", {48000, {{0.0}}}, {48000, 1, 24, true}, "unsupported WAV: 24-bit float writer"},
        {"channels of unequal length",
         {48000, {{0.0, 0.0}, {0.0}}},
         {48000, 2, 16, false},
         "unsupported WAV: channel 2 has 1 samples, channel 1 has 2"},
        {"negative sample rate", {48000, {{0.0}}}, {-1, 1, 16, false}, "unsupported WAV: sample rate -1"},
        {"sample rate beyond 32 bits",
         {48000, {{0.0}}},
         {4294967296, 1, 16, false},
         "unsupported WAV: sample rate 4294967296"},
        {"byte rate beyond 32 bits",
         {48000, {{0.0}}},
         {4294967295, 1, 16, false},
         "unsupported WAV: byte rate 8589934590"},
        {"too many channels",
         {48000, std::vector<std::vector<double>>(65536)},
         {48000, 65536, 16, false},
         "unsupported WAV: 65536 channels"},
        {"block align beyond 16 bits",
         {48000, std::vector<std::vector<double>>(30000)},
         {48000, 30000, 24, false},
         "unsupported WAV: block align 90000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectThrowsExactly<WAVError>([&] { WAVFile::data(c.buffer, c.format); }, WAVError::Kind::unsupported,
                                      c.text);
    }
}

TEST(WAVFileWrite, ReadsBackBitExact) {
    AudioBuffer buffer{48000, {TestSignals::noise(1001, 1.1, 5), TestSignals::noise(1001, 0.7, 6)}};
    // Places both ends of the scale in the noise. Written as 16 bits, 1.0 becomes 32767, and -1.0
    // becomes -32767 rather than -32768, so neither reads back as exactly 1 or -1.
    buffer.channels[0][3] = 1.0;
    buffer.channels[1][4] = -1.0;
    struct Case {
        WAVFormat format;
        double scale, divisor, low, high;
    };
    // The scale is the writer's factor and the divisor the reader's. The float row leaves the
    // numbers at 0 because its expected value does not use them.
    const Case cases[] = {{{48000, 2, 16, false}, 32767, 32768, -32768, 32767},
                          {{48000, 2, 24, false}, 8388607, 8388608, -8388608, 8388607},
                          {{48000, 2, 32, true}, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.bitDepth);
        const std::string bytes = WAVFile::data(buffer, c.format);
        const WAVFile::Contents back = WAVFile::readData(bytes);
        EXPECT_EQ(back.format, c.format);
        ASSERT_EQ(back.buffer.channels.size(), 2u);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(back.buffer.channels[ch].size(), 1001u);
            for (std::size_t i = 0; i < 1001; ++i) {
                const double x = buffer.channels[ch][i];
                // Float loses only what rounding to single precision takes away. Integer samples
                // are scaled, rounded and clamped as the writer does, then divided as the reader
                // does: 0.5 in 16 bits is 16383.5, rounds to 16384 and reads back as 0.5.
                const double expected = c.format.isFloat
                                            ? double(float(x))
                                            : std::clamp(std::round(x * c.scale), c.low, c.high) / c.divisor;
                ASSERT_EQ(back.buffer.channels[ch][i], expected) << ch << ":" << i;
            }
        }
        // Writing the samples again gives the same file only for float. In 16 bits, 32767 / 32768
        // * 32767 is about 32766.00003 and rounds to 32766, so for integers the bytes are expected
        // to differ.
        EXPECT_EQ(WAVFile::data(back.buffer, c.format) == bytes,
                  c.format.isFloat); // 32767 comes back as 32766
    }
}

TEST(WAVFileIO, WritesAtomicallyAndReadsFiles) {
    SupportTest::ScratchFolder folder;
    const AudioBuffer buffer{44100, {{0.25, -0.5}}};
    WAVFile::write(buffer, {44100, 1, 16, false}, folder / "a.wav");
    const WAVFile::Contents back = WAVFile::read(folder / "a.wav");
    // 0.25 * 32767 is 8191.75 and rounds to 8192; -0.5 * 32767 is -16383.5 and rounds away from
    // zero to -16384.
    EXPECT_EQ(back.buffer.channels[0], (std::vector<double>{8192.0 / 32768, -16384.0 / 32768}));
    // The first entry of the folder has to be the finished file; a temporary file left beside it
    // could be listed instead.
    EXPECT_EQ(std::filesystem::directory_iterator(folder.path())->path().filename(), "a.wav");

    expectThrowsExactly<WAVError>([&] { WAVFile::read(folder / "missing.wav"); }, WAVError::Kind::io,
                                  "cannot read 'missing.wav': No such file or directory");
    // The writer does not create a folder that does not exist. The error names the file alone,
    // without its path.
    expectThrowsExactly<WAVError>(
        [&] {
            WAVFile::write(buffer, {44100, 1, 16, false}, folder / "no folder" / "b.wav");
        },
        WAVError::Kind::io, "cannot write 'b.wav': No such file or directory");
    expectThrowsExactly<WAVError>(
        [&] {
            WAVFile::write(buffer, {44100, 2, 16, false}, folder / "c.wav");
        },
        WAVError::Kind::unsupported, "unsupported WAV: format names 2 channels, buffer has 1");
    // The refused format must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "c.wav"));
}

TEST(WAVFileWrite, SixteenBitSamplesReadBackDoNotRewriteBitForBit) {
    // The reader divides by 32768 and the writer scales by 32767: full-scale codes move by one.
    const std::string original = WAVFile::data(AudioBuffer{48000, {{0.0, 0.0}}}, {48000, 1, 16, false});
    std::string extremes = original;
    extremes.replace(44, 4, le(32767, 2) + le(0x8000, 2));
    const WAVFile::Contents read = WAVFile::readData(extremes);
    EXPECT_EQ(read.buffer.channels[0], (std::vector<double>{0.999969482421875, -1.0}));
    // The code 32767 comes back as 32766. The lowest code reads as -1.0, and -1.0 * 32767 is
    // written as -32767, which is 0x8001.
    EXPECT_EQ(WAVFile::data(read.buffer, read.format).substr(44), le(32766, 2) + le(0x8001, 2));
}

} // namespace WAVFileTests
