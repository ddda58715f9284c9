// The files the writer makes, opened by independent readers: libsndfile, ffmpeg, sox and
// Python's wave module. Each must read them with the right shape and without a warning.

#include "loudness/wav/WAVFile.hpp"

#include "loudness/testing/TestSignals.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

using namespace ZuzaridiZid;

namespace {

// What the program wrote on both outputs: a reader's warning on standard error is a failure.
std::string run(const std::vector<std::string>& arguments) {
    // The time limit keeps a reader that hangs from stalling the whole test run.
    const auto result = Support::ChildProcess::run(arguments, std::chrono::minutes(2));
    return result.output + result.errors;
}

// Tells whether a program can be run, so that a test can skip itself on a machine without it. A
// name with a slash is checked as a path; other names are looked up in the folders of PATH in
// turn.
bool installed(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    // getenv gives null when PATH is unset, and a string must not be built from null. The empty
    // text used instead yields no folder, so the answer is false.
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// One file to write and what the readers should say about it. The channel count here must equal
// the one in the format, because the writer refuses a buffer that differs from its format.
struct Written {
    const char* name;
    std::size_t channels, frames;
    WAVFormat format;
    const char* codec;  // ffprobe's name
    const char* sfInfo; // libsndfile's bit width line
};

class ReaderAcceptance : public testing::Test {
protected:
    SupportTest::ScratchFolder folder;

    // The last row has an odd data length, 4801 frames * 3 bytes = 14403, so its data chunk is
    // followed by a pad byte. The other rows have an even length.
    static constexpr Written files[] = {
        {"pcm16.wav", 2, 4800, {48000, 2, 16, false}, "pcm_s16le", "16"},
        {"pcm24.wav", 2, 4410, {44100, 2, 24, false}, "pcm_s24le", "24"},
        {"float.wav", 2, 9600, {96000, 2, 32, true}, "pcm_f32le", "32"},
        {"mono24-odd.wav", 1, 4801, {48000, 1, 24, false}, "pcm_s24le", "24"},
    };

    // Fills the channels with noise, passing the channel number as the last argument, and writes
    // the file into the fixture's folder. GoogleTest builds a new fixture for each test, so tests
    // do not share these files.
    std::string write(const Written& w) {
        AudioBuffer buffer{double(w.format.sampleRate), {}};
        for (std::size_t c = 0; c < w.channels; ++c)
            buffer.channels.push_back(TestSignals::noise(w.frames, 0.5, c));
        const auto path = folder / w.name;
        WAVFile::write(buffer, w.format, path);
        return path.string();
    }
};

} // namespace

TEST_F(ReaderAcceptance, SndfileInfo) {
    if (!installed("sndfile-info")) GTEST_SKIP() << "sndfile-info is not installed";
    for (const Written& w : files) {
        SCOPED_TRACE(w.name);
        const std::string out = run({"sndfile-info", write(w)});
        // The line break belongs to the text searched for: without it, a frame count of 4800 would
        // also be found in 48000.
        EXPECT_NE(out.find("Bit Width     : " + std::string(w.sfInfo) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Frames      : " + std::to_string(w.frames) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Channels    : " + std::to_string(w.channels) + "\n"), std::string::npos) << out;
        std::string complaints;
        // Collects the rest of the line from each "***" on. If the last line has no line break,
        // the count passed to substr is too large and substr stops at the end of the text.
        for (std::size_t at = out.find("***"); at != std::string::npos; at = out.find("***", at + 1))
            complaints += out.substr(at, out.find('\n', at) - at) + "\n";
        // libsndfile notes every odd-length data chunk, its own files included; the pad byte
        // that follows is what the container asks for.
        const std::string oddNote = "*** 'data' chunk should be an even number of bytes in length.\n";
        // The number of samples stands in for the number of bytes. That holds for these rows
        // because the one with an odd sample count has 3-byte samples; an odd count of 2-byte or
        // 4-byte samples would still make an even chunk.
        EXPECT_EQ(complaints, w.frames * w.channels % 2 ? oddNote : "") << out;
    }
}

TEST_F(ReaderAcceptance, Ffprobe) {
    if (!installed("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    for (const Written& w : files) {
        SCOPED_TRACE(w.name);
        // Warnings land in the same text as the answer, so the exact comparison below also fails
        // on a warning. For WAV the time base is one sample, which makes duration_ts the frame
        // count.
        const std::string out =
            run({"ffprobe", "-v", "warning", "-show_entries", "stream=codec_name,sample_rate,channels,duration_ts",
                 "-of", "default=noprint_wrappers=1", write(w)});
        EXPECT_EQ(out, "codec_name=" + std::string(w.codec) + "\nsample_rate=" +
                           std::to_string(w.format.sampleRate) + "\nchannels=" + std::to_string(w.channels) +
                           "\nduration_ts=" + std::to_string(w.frames) + "\n");
    }
}

TEST_F(ReaderAcceptance, Soxi) {
    if (!installed("soxi")) GTEST_SKIP() << "soxi is not installed";
    for (const Written& w : files) {
        SCOPED_TRACE(w.name);
        const std::string path = write(w);
        EXPECT_EQ(run({"soxi", "-s", path}), std::to_string(w.frames) + "\n");
        EXPECT_EQ(run({"soxi", "-c", path}), std::to_string(w.channels) + "\n");
        EXPECT_EQ(run({"soxi", "-r", path}), std::to_string(w.format.sampleRate) + "\n");
    }
}

TEST_F(ReaderAcceptance, PythonWave) {
    // The full path makes the check test this very interpreter, the one started below, instead of
    // searching PATH.
    if (!installed("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    for (const Written& w : files) {
        if (w.format.isFloat) continue; // the wave module reads integer PCM only
        SCOPED_TRACE(w.name);
        const std::string out =
            run({"/usr/bin/python3", "-c",
                 "import sys, wave; w = wave.open(sys.argv[1]); "
                 "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                 "len(w.readframes(w.getnframes())))",
                 write(w)});
        // For the odd mono file the width is 24 / 8 = 3 and the expected line is "1 3 48000 4801
        // 14403". The last number leaves out the pad byte.
        const std::size_t width = std::size_t(w.format.bitDepth / 8);
        EXPECT_EQ(out, std::to_string(w.channels) + " " + std::to_string(width) + " " +
                           std::to_string(w.format.sampleRate) + " " + std::to_string(w.frames) + " " +
                           std::to_string(w.frames * w.channels * width) + "\n");
    }
}
