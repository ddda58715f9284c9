/*
 * Checks that measuring a WAV as its bytes arrive gives the same loudness and format as decoding
 * it whole and measuring the buffer. The bytes go into the meter in pieces of several sizes and
 * the result or the error comes out of the final call, while the file tests write to a scratch
 * folder and compare with a whole read. The last test hands one truncated file to the whole-file,
 * header-only, measuring and streaming readers and expects the same error from them.
 */
#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/meter/WAVMeter.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"

#include "loudness/testing/DamagedWAVs.hpp"
#include "loudness/testing/TestSignals.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace ZuzaridiZid;

namespace {

// Feeds the bytes in order and returns what finish gives, letting its errors through. The last
// piece may be shorter, since substr stops at the end. A piece of 0 would never advance the loop.
std::optional<LoudnessMeter::FileMeasurement> streamed(const std::string& bytes, std::size_t piece) {
    WAVMeter meter;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        meter.feed(std::string_view(bytes).substr(at, piece));
    return meter.finish();
}

// A scratch folder removed at the end of the test.
struct ScratchFolder {
    // The process id and the test name keep tests that run at the same time in separate folders.
    // The path is set before the constructor body runs, which creates the folder from it.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("tessaly-wav-meter-" + std::to_string(::getpid()) + "-" +
                                  testing::UnitTest::GetInstance()->current_test_info()->name());
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path file(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller opens the path.
        std::ofstream(path / name, std::ios::binary) << bytes;
        return path / name;
    }
};

} // namespace

TEST(WAVMeter, MeasuresAsTheWholeDecodeInEveryPieceSize) {
    // The length of 148803 frames ends 3 samples past a multiple of 4800, so the signal does not
    // stop on a tenth of a second.
    auto left = TestSignals::noise(48000 * 3 + 4800 + 3, 1.3, 60); // float above full scale
    auto right = TestSignals::tone(48000, 997, {{-200, 0.5}, {-12, 2.0}});
    // The writer refuses channels of unequal length, so the right one is brought to the length of
    // the left.
    right.resize(left.size(), 0.0);
    const std::string bytes = WAVFile::data(TestSignals::stereo(48000, left, right), {48000, 2, 32, true});
    const WAVFile::Contents contents = WAVFile::readData(bytes);
    const LoudnessMeasurement expected = LoudnessMeter::measure(contents.buffer);
    // A frame takes 8 bytes here, so pieces of 1 and 7 bytes split samples. The file is a little
    // over 1 << 20 bytes, so even the largest piece needs a second feed.
    for (std::size_t piece : {1, 7, 4096, 1 << 20}) {
        SCOPED_TRACE(piece);
        const auto measured = streamed(bytes, piece);
        ASSERT_TRUE(measured);
        EXPECT_EQ(measured->measurement, expected);
        EXPECT_EQ(measured->format, contents.format);
    }
}

TEST(WAVMeter, KeepsTheDecodingErrorForTheEnd) {
    const std::string bytes = DamagedWAVs::written({48000, 2, 16, false}, 5);
    WAVMeter meter;
    // These four bytes already rule the file out, yet feed must keep quiet and accept the rest.
    // The error comes from finish.
    meter.feed("RIFX");
    EXPECT_NO_THROW(meter.feed(bytes.substr(4)));
    try {
        meter.finish();
        ADD_FAILURE() << "accepted";
    } catch (const WAVError& error) {
        EXPECT_EQ(error, WAVError::notRIFF());
    }
}

TEST(WAVMeter, MeasureFileReadsAsTheWholeReadDoes) {
    ScratchFolder folder;
    const std::string written = DamagedWAVs::written({44100, 6, 24, false}, 30000);
    // The format chunk is 8 bytes of header and 16 of fields from byte 12 on. What follows from
    // byte 36 is the data chunk with its own header.
    const std::string format = written.substr(12, 24), samples = written.substr(36);
    // The samples of a 6-channel file under a 2-channel format chunk that a later one
    // replaces: only a whole decode can measure it.
    std::string stereoFormat = format;
    // Offset 10 is the channel count: 8 bytes of chunk header, then the 2-byte format tag.
    DamagedWAVs::patch(stereoFormat, 10, 2, 2);
    std::string reordered = "RIFF" + DamagedWAVs::le32(4 + 24 + samples.size() + 24) + "WAVE" + stereoFormat +
                            samples + format;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"6 channels", written}, {"format after the samples", reordered}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.file("print.wav", c.bytes);
        const WAVFile::Contents contents = WAVFile::read(path);
        const LoudnessMeter::FileMeasurement measured = LoudnessMeter::measureFile(path);
        EXPECT_EQ(measured.measurement, LoudnessMeter::measure(contents.buffer));
        EXPECT_EQ(measured.format, contents.format);
        // For the reordered file this shows that the later format won, as the first one names 2
        // channels.
        EXPECT_EQ(measured.format.channels, 6);
    }
    try {
        LoudnessMeter::measureFile(folder.path / "gone.wav");
        ADD_FAILURE() << "accepted";
    } catch (const WAVError& error) {
        EXPECT_EQ(error.description(), "cannot read 'gone.wav': No such file or directory");
    }
}

TEST(WAVMeter, EveryReaderRefusesADataChunkCutShort) {
    // Twelve seconds of 48 kHz 24-bit stereo declared, a third of a second present: a copy that
    // stopped early, which must not pass for a short take.
    ScratchFolder folder;
    std::string bytes = DamagedWAVs::written({48000, 2, 24, false}, 16660);
    // 12 s * 48000 frames * 6 bytes is 3456000, written over the data size at byte 40.
    DamagedWAVs::patch(bytes, 40, 3'456'000, 4);
    // The cut falls inside a frame: 99956 bytes are 16659 frames of 6 bytes and 2 bytes more.
    bytes.resize(44 + 99'956);
    const auto path = folder.file("Vox.wav", bytes);
    const WAVError expected(WAVError::Kind::truncated,
                            "truncated WAV: data chunk declares 3456000 bytes, only 99956 present");
    struct Reader {
        const char* name;
        std::function<void()> read;
    };
    // The two header readers must refuse as well, although the header itself is complete: the
    // declared size has to be held against the bytes present.
    const Reader readers[] = {
        {"whole bytes", [&] { WAVFile::readData(bytes); }},
        {"header of the bytes", [&] { WAVFile::probeData(bytes); }},
        {"whole file", [&] { WAVFile::read(path); }},
        {"header of the file", [&] { WAVFile::probe(path); }},
        {"measured file", [&] { LoudnessMeter::measureFile(path); }},
        {"stream in 4096-byte pieces", [&] { streamed(bytes, 4096); }},
        {"stream in 7-byte pieces", [&] { streamed(bytes, 7); }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        try {
            reader.read();
            ADD_FAILURE() << "accepted";
        } catch (const WAVError& error) {
            EXPECT_EQ(error, expected) << error.description();
        }
    }
}
