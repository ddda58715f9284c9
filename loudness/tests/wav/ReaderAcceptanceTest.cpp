// The files the writer makes, opened by independent readers: libsndfile, ffmpeg, sox and
// Python's wave module. Each must read them with the right shape and without a warning.

#include "loudness/wav/WAVFile.hpp"

#include "loudness/testing/TestSignals.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace ZuzaridiZid;

namespace {

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "cannot run " + command;
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), n);
    ::pclose(pipe);
    return output;
}

bool installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null").c_str()) == 0;
}

struct Written {
    const char* name;
    std::size_t channels, frames;
    WAVFormat format;
    const char* codec;  // ffprobe's name
    const char* sfInfo; // libsndfile's bit width line
};

class ReaderAcceptance : public testing::Test {
protected:
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessaly-readers-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static constexpr Written files[] = {
        {"pcm16.wav", 2, 4800, {48000, 2, 16, false}, "pcm_s16le", "16"},
        {"pcm24.wav", 2, 4410, {44100, 2, 24, false}, "pcm_s24le", "24"},
        {"float.wav", 2, 9600, {96000, 2, 32, true}, "pcm_f32le", "32"},
        {"mono24-odd.wav", 1, 4801, {48000, 1, 24, false}, "pcm_s24le", "24"},
    };

    std::string write(const Written& w) {
        AudioBuffer buffer{double(w.format.sampleRate), {}};
        for (std::size_t c = 0; c < w.channels; ++c)
            buffer.channels.push_back(TestSignals::noise(w.frames, 0.5, c));
        const auto path = folder / w.name;
        WAVFile::write(buffer, w.format, path);
        return fmt::format("'{}'", path.string());
    }
};

} // namespace

TEST_F(ReaderAcceptance, SndfileInfo) {
    if (!installed("sndfile-info")) GTEST_SKIP() << "sndfile-info is not installed";
    for (const Written& w : files) {
        SCOPED_TRACE(w.name);
        const std::string out = run("sndfile-info " + write(w));
        EXPECT_NE(out.find("Bit Width     : " + std::string(w.sfInfo) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Frames      : " + std::to_string(w.frames) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Channels    : " + std::to_string(w.channels) + "\n"), std::string::npos) << out;
        std::string complaints;
        for (std::size_t at = out.find("***"); at != std::string::npos; at = out.find("***", at + 1))
            complaints += out.substr(at, out.find('\n', at) - at) + "\n";
        // libsndfile notes every odd-length data chunk, its own files included; the pad byte
        // that follows is what the container asks for.
        const std::string oddNote = "*** 'data' chunk should be an even number of bytes in length.\n";
        EXPECT_EQ(complaints, w.frames * w.channels % 2 ? oddNote : "") << out;
    }
}

TEST_F(ReaderAcceptance, Ffprobe) {
    if (!installed("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    for (const Written& w : files) {
        SCOPED_TRACE(w.name);
        const std::string out =
            run("ffprobe -v warning -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                "-of default=noprint_wrappers=1 " +
                write(w));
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
        EXPECT_EQ(run("soxi -s " + path), std::to_string(w.frames) + "\n");
        EXPECT_EQ(run("soxi -c " + path), std::to_string(w.channels) + "\n");
        EXPECT_EQ(run("soxi -r " + path), std::to_string(w.format.sampleRate) + "\n");
    }
}

TEST_F(ReaderAcceptance, PythonWave) {
    if (!installed("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    for (const Written& w : files) {
        if (w.format.isFloat) continue; // the wave module reads integer PCM only
        SCOPED_TRACE(w.name);
        const std::string out =
            run("/usr/bin/python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                "len(w.readframes(w.getnframes())))' " +
                write(w));
        const std::size_t width = std::size_t(w.format.bitDepth / 8);
        EXPECT_EQ(out, std::to_string(w.channels) + " " + std::to_string(width) + " " +
                           std::to_string(w.format.sampleRate) + " " + std::to_string(w.frames) + " " +
                           std::to_string(w.frames * w.channels * width) + "\n");
    }
}
