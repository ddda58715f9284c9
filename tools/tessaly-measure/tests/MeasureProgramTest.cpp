/*
 * Runs the measuring program as a child process on audio files placed in a scratch folder, then
 * checks its exit status and the JSON lines it prints. The fixture synthesises sine tones as WAV
 * bytes, which the tests write out whole, cut short or mixed with files that cannot be measured.
 * Lines for good files are compared with what LoudnessMeter gives in this process for the same
 * file, and error lines with their exact text. Lines are matched to files by position, so the
 * tests rely on one line per file in the order given.
 */
#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/GoldenFile.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>

using namespace ZuzaridiZid;

namespace {

struct Result {
    std::vector<std::string> lines;
    int status = -1;
};

// Runs the program in `folder`, so the paths given are the relative ones the lines echo.
Result runMeasure(const std::filesystem::path& folder, const std::vector<std::string>& files) {
    std::vector<std::string> arguments{TESSALY_MEASURE};
    arguments.insert(arguments.end(), files.begin(), files.end());
    Support::ChildProcess::Options options;
    options.workingFolder = folder;
    const auto run = Support::ChildProcess::run(arguments, options, std::chrono::minutes(5));
    Result result;
    // A run ended by a signal becomes -1, so it can match neither the 0 nor the 1 that the tests
    // expect.
    result.status = run.exit.signal == 0 ? run.exit.status : -1;
    std::istringstream lines(run.output);
    // getline drops the newline and also yields a last line that lacks one. A run that prints
    // nothing gives an empty vector, which is why the tests assert the number of lines before they
    // index them.
    for (std::string line; std::getline(lines, line);)
        result.lines.push_back(line);
    return result;
}

class MeasureProgram : public testing::Test {
protected:
    SupportTest::ScratchFolder scratch;
    // Refers to the path held by `scratch`, so it must stay declared after it: members are
    // initialised in the order of their declaration.
    const std::filesystem::path& folder = scratch.path();

    void writeBytes(const std::string& name, const std::string& bytes) { scratch.write(name, bytes); }
    // Returns the bytes of half a second of sine, the same samples in each channel, without
    // writing them, so that a test can cut them first. The step is 0.05 radians per sample
    // whatever the rate: about 382 Hz at 48000 but 351 Hz at 44100.
    std::string toneFile(double amplitude, const WAVFormat& format) {
        std::vector<double> x(std::size_t(format.sampleRate / 2));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * std::sin(0.05 * double(i));
        AudioBuffer buffer{double(format.sampleRate),
                           std::vector<std::vector<double>>(std::size_t(format.channels), x)};
        return WAVFile::data(buffer, format);
    }
    void expectMeasured(const std::string& line, const std::string& name) {
        const nlohmann::json json = nlohmann::json::parse(line);
        // The expected values come from the library reading the same file, so this shows that the
        // program reports what the library measures, not that the measurement itself is right.
        const auto expected = LoudnessMeter::measureFile(folder / name);
        EXPECT_EQ(json.at("file"), name);
        EXPECT_EQ(LoudnessMeasurement::fromJSON(json.at("measurement")), expected.measurement);
        EXPECT_EQ(WAVFormat::fromJSON(json.at("format")), expected.format);
        // Parsing loses the order of the keys, so the order is checked on the raw text: "file"
        // opens the line and "measurement" comes before "format".
        EXPECT_EQ(line.rfind("{\"file\":", 0), 0u) << line;
        EXPECT_LT(line.find("\"measurement\":"), line.find("\"format\":"));
    }
};

} // namespace

TEST_F(MeasureProgram, ReportsUnreadableFilesAndMeasuresTheRest) {
    const std::string good = toneFile(0.5, {48000, 2, 24, false});
    writeBytes("a.wav", good);
    // 30 bytes hold the RIFF and WAVE marks in bytes 0 to 11 but not the whole 44-byte header, so
    // the error is a truncation and not "not a RIFF/WAVE file".
    writeBytes("cut.wav", good.substr(0, 30));
    writeBytes("notes.txt", "just some text, not audio\n");
    writeBytes("b.wav", toneFile(0.25, {44100, 1, 16, false}));

    const Result result = runMeasure(folder, {"a.wav", "cut.wav", "notes.txt", "missing.wav", "b.wav"});
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.lines.size(), 5u);
    expectMeasured(result.lines[0], "a.wav");
    EXPECT_EQ(result.lines[1], R"({"file":"cut.wav","error":"truncated WAV"})");
    EXPECT_EQ(result.lines[2], R"({"file":"notes.txt","error":"not a RIFF/WAVE file"})");
    EXPECT_EQ(result.lines[3],
              R"({"file":"missing.wav","error":"cannot read 'missing.wav': No such file or directory"})");
    expectMeasured(result.lines[4], "b.wav");
}

TEST_F(MeasureProgram, ADataChunkCutShortIsAnErrorNotAShorterFile) {
    std::string cut = toneFile(0.5, {48000, 2, 24, false}); // 24000 frames, 144000 bytes of samples
    // Keeps the 44 header bytes and 99956 bytes of samples, 100000 in all, while the header still
    // declares 24000 frames * 2 channels * 3 bytes = 144000. At 6 bytes a frame the cut also falls
    // inside a frame: 16659 whole ones and 2 bytes.
    cut.resize(44 + 99'956);
    writeBytes("cut.wav", cut);
    const Result measured = runMeasure(folder, {"cut.wav"});
    EXPECT_EQ(measured.status, 1);
    ASSERT_EQ(measured.lines.size(), 1u);
    EXPECT_EQ(measured.lines[0],
              R"({"file":"cut.wav","error":"truncated WAV: data chunk declares 144000 bytes, only 99956 present"})");
}

TEST_F(MeasureProgram, GoodFilesExitZeroAndOddNamesStayValidJSON) {
    writeBytes("a.wav", toneFile(0.5, {96000, 1, 32, true}));
    const Result good = runMeasure(folder, {"a.wav"});
    EXPECT_EQ(good.status, 0);
    ASSERT_EQ(good.lines.size(), 1u);
    expectMeasured(good.lines[0], "a.wav");

    // The octal escape is the single byte 0xFF, which UTF-8 never contains. JSON text must be
    // valid Unicode, so both places that echo the name are expected to show U+FFFD, the bytes EF
    // BF BD, instead.
    const Result odd = runMeasure(folder, {"\377.wav"});
    EXPECT_EQ(odd.status, 1);
    ASSERT_EQ(odd.lines.size(), 1u);
    EXPECT_EQ(odd.lines[0], "{\"file\":\"\xEF\xBF\xBD.wav\",\"error\":\"cannot read '\xEF\xBF\xBD.wav': No "
                            "such file or directory\"}");
}

TEST_F(MeasureProgram, WithoutFilesMeasuresAGeneratedExample) {
    const Result result = runMeasure(folder, {});
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.lines.size(), 1u);
    const nlohmann::json json = nlohmann::json::parse(result.lines[0]);
    const std::filesystem::path example = json.at("file").get<std::string>();
    EXPECT_FALSE(std::filesystem::exists(example)); // removed after measuring
    EXPECT_EQ(WAVFormat::fromJSON(json.at("format")), (WAVFormat{48000, 2, 24, false}));
    const LoudnessMeasurement m = LoudnessMeasurement::fromJSON(json.at("measurement"));
    // Exact equality holds because 6.5 s at 48000 Hz is 312000 whole frames, and 6.5 has an exact
    // binary form.
    EXPECT_EQ(m.durationSeconds, 6.5);
    EXPECT_NEAR(m.leadingSilenceMs, 500, 0.05); // the sine starts at a zero crossing
    ASSERT_TRUE(m.integratedLUFS && m.loudnessRangeLU && m.truePeakDBTP);
    EXPECT_NEAR(*m.integratedLUFS, -22.6, 0.1);
    // -20 dBFS is a peak of a tenth of full scale: 20 * log10(0.1).
    EXPECT_NEAR(*m.samplePeakDBFS, -20, 0.01);
}

TEST_F(MeasureProgram, LinesKeepTheirBytes) {
    writeBytes("tone.wav", toneFile(0.5, {48000, 2, 24, false}));
    // Amplitude 0 makes every sample zero, so the golden lines also pin down how silence is
    // reported.
    writeBytes("silence.wav", toneFile(0.0, {44100, 1, 16, false}));
    const Result result = runMeasure(folder, {"tone.wav", "silence.wav"});
    EXPECT_EQ(result.status, 0);
    std::string lines;
    for (const std::string& line : result.lines)
        lines += line + "\n";
    SupportTest::expectGolden(lines, "tools/tessaly-measure/tests/golden/lines.jsonl");
}

TEST_F(MeasureProgram, AFIFONamedLikeAWAVIsRefusedAtOnce) {
    // Nothing ever writes to the FIFO: a reader that opened it blocking would wait forever, and
    // the run's time-out would end it without a line.
    ASSERT_EQ(::mkfifo((folder / "live.wav").c_str(), 0600), 0);
    // The good file comes after the FIFO to show that the run goes on past the refusal.
    writeBytes("a.wav", toneFile(0.5, {48000, 2, 24, false}));
    const Result result = runMeasure(folder, {"live.wav", "a.wav"});
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.lines.size(), 2u);
    EXPECT_EQ(result.lines[0], R"({"file":"live.wav","error":"cannot read 'live.wav': not a regular file"})");
    expectMeasured(result.lines[1], "a.wav");
}

// A writer that streams to a pipe leaves the RIFF and data sizes at 0xFFFFFFFF: the file reads
// to its end and measures as the same audio written with its sizes set.
TEST_F(MeasureProgram, AWAVStreamedToAPipeMeasuresAsTheSameAudio) {
    if (!std::filesystem::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string source = "sine=frequency=997:sample_rate=48000:duration=1.5";
    // The first command writes into a pipe, where ffmpeg cannot seek back to fill in the sizes;
    // the second writes the same tone straight to a file, where it can.
    const auto made = Support::ChildProcess::run(
        {"/bin/sh", "-c",
         "ffmpeg -v error -f lavfi -i " + source + " -ac 2 -c:a pcm_s24le -f wav - | cat > piped.wav && "
         "ffmpeg -v error -f lavfi -i " + source + " -ac 2 -c:a pcm_s24le sized.wav"},
        [&] {
            Support::ChildProcess::Options options;
            options.workingFolder = folder;
            return options;
        }(),
        std::chrono::minutes(2));
    ASSERT_TRUE(made.exit.succeeded()) << made.errors;
    const std::string piped = Support::readWholeFile(folder / "piped.wav");
    // substr throws when its start lies past the end, so the length is asserted before bytes 4 to
    // 7, the RIFF size, are read.
    ASSERT_GE(piped.size(), 8u);
    ASSERT_EQ(piped.substr(4, 4), std::string(4, '\xFF')); // the fixture is what a pipe gets

    const Result result = runMeasure(folder, {"piped.wav", "sized.wav"});
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.lines.size(), 2u);
    const nlohmann::json pipedLine = nlohmann::json::parse(result.lines[0]);
    const nlohmann::json sizedLine = nlohmann::json::parse(result.lines[1]);
    // A good line has no "error" key and gives the empty default; a bad one shows its message in
    // the failure.
    EXPECT_EQ(pipedLine.value("error", ""), "");
    EXPECT_EQ(pipedLine.at("measurement"), sizedLine.at("measurement"));
    EXPECT_EQ(pipedLine.at("format"), sizedLine.at("format"));
    // Two equal measurements could both be wrong, so the length is also checked against the 1.5 s
    // that ffmpeg was asked for.
    EXPECT_EQ(LoudnessMeasurement::fromJSON(pipedLine.at("measurement")).durationSeconds, 1.5);
}
