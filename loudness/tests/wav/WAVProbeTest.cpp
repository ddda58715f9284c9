/*
 * Checks that learning a WAV's format and length with a probe gives the same result as decoding it
 * whole, failures included. outcome() turns either side's result or WAVError into one line of
 * text, so the two can be compared as strings. decoded() first reduces a whole read to the shape
 * of a probe. Samples come from DamagedWAVs, and tests that need real paths put their files in a
 * ProbeFolder, which deletes them when it goes out of scope.
 */
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"

#include "loudness/testing/DamagedWAVs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/core.h>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ZuzaridiZid;
namespace fs = std::filesystem;

namespace {

// One line per outcome, so that a disagreement shows both sides in full.
std::string outcome(const std::function<WAVFile::Probe()>& learn) {
    try {
        const WAVFile::Probe p = learn();
        // The duration is printed as a hexadecimal float, which loses no bits, so equal strings
        // mean equal durations and not merely equal roundings.
        return fmt::format("{} Hz, {} ch, {} bit{}, {} frames, {:a} s", p.format.sampleRate,
                           p.format.channels, p.format.bitDepth, p.format.isFloat ? " float" : "", p.frames,
                           p.durationSeconds());
    } catch (const WAVError& error) {
        return fmt::format("error {}: {}", static_cast<int>(error.kind()), error.description());
    }
}

WAVFile::Probe decoded(const WAVFile::Contents& contents) {
    // The frame count is taken from the decoded buffer, so a probe's count is held against the
    // frames a whole read really produced.
    WAVFile::Probe p{contents.format, contents.buffer.frameCount()};
    // The duration must be the decoded buffer's own, bit for bit.
    EXPECT_EQ(p.durationSeconds(), contents.buffer.durationSeconds());
    return p;
}

class ProbeFolder {
public:
    ProbeFolder() {
        path_ = fs::path(TESSALY_BINARY_DIR) / "test-scratch" /
                ("wav-probe-" + std::to_string(std::random_device{}()));
        fs::create_directories(path_);
    }
    ~ProbeFolder() {
        // The error_code overload does not throw on a failed removal; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path file(const std::string& name, const std::string& bytes) const {
        const fs::path path = path_ / name;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

TEST(WAVFileProbe, AgreesWithDecodeOnEveryPrefixOfAFile) {
    for (const auto& sample : DamagedWAVs::intact()) {
        // Runs from the empty input to the complete file, so cuts fall inside each header field as
        // well as between chunks.
        for (std::size_t length = 0; length <= sample.bytes.size(); ++length) {
            SCOPED_TRACE(fmt::format("{}, first {} bytes", sample.name, length));
            const std::string_view bytes = std::string_view(sample.bytes).substr(0, length);
            EXPECT_EQ(outcome([&] { return WAVFile::probeData(bytes); }),
                      outcome([&] { return decoded(WAVFile::readData(bytes)); }));
        }
    }
}

TEST(WAVFileProbe, AgreesWithDecodeOnDamagedFilesOnDisk) {
    ProbeFolder folder;
    auto samples = DamagedWAVs::damaged();
    for (auto& sample : DamagedWAVs::intact())
        samples.push_back(sample);
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        const fs::path path = folder.file(sample.name + ".wav", sample.bytes);
        const std::string fromDisk = outcome([&] { return WAVFile::probe(path); });
        EXPECT_EQ(fromDisk, outcome([&] { return decoded(WAVFile::read(path)); }));
        EXPECT_EQ(fromDisk, outcome([&] { return WAVFile::probeData(sample.bytes); }));
    }
    // The table spans every way of failing, not only one.
    std::set<std::string> errorKinds;
    for (const auto& sample : DamagedWAVs::damaged())
        if (const std::string o = outcome([&] { return WAVFile::probeData(sample.bytes); });
            o.starts_with("error"))
            errorKinds.insert(o.substr(0, 7));
    // The set holds the first 7 characters, such as "error 5", so it counts kinds and ignores
    // descriptions. This relies on kinds having one digit.
    EXPECT_EQ(errorKinds.size(), 5u);
}

TEST(WAVFileProbe, FailsLikeTheWholeReadWhenTheFileCannotBeRead) {
    ProbeFolder folder;
    // A directory with a .wav name exists but cannot be read as a file, unlike Missing.wav, which
    // is not there.
    fs::create_directory(folder.path() / "Loops.wav");
    const fs::path locked = folder.file("Locked.wav", DamagedWAVs::written({48000, 1, 16, false}, 2));
    fs::permissions(locked, fs::perms::none);
    std::vector<fs::path> paths = {folder.path() / "Loops.wav", folder.path() / "Missing.wav"};
    if (::geteuid() != 0) paths.push_back(locked); // root reads it all the same
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename().string());
        const std::string expected = outcome([&] { return decoded(WAVFile::read(path)); });
        EXPECT_EQ(outcome([&] { return WAVFile::probe(path); }), expected);
        // Agreement alone would let both sides share a wrong error, so the kind and file name are
        // pinned too.
        EXPECT_TRUE(expected.starts_with("error 5: cannot read '" + path.filename().string() + "': "))
            << expected;
    }
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(WAVFileProbe, ReadsOnlyTheHeaderOfALongFile) {
    // 36 MB of samples (a sparse file) between the header and a LIST chunk at the far end:
    // the chunk walk jumps over the samples and reads its window again there.
    ProbeFolder folder;
    const fs::path path = folder.path() / "Long.wav";
    std::string header = DamagedWAVs::written({48000, 2, 24, false}, 0);
    const std::size_t samples = 6'000'000 * 6;
    // Overwrites the data chunk's size: 6,000,000 frames of 2 channels by 3 bytes make 36,000,000,
    // which is even, so no pad byte precedes LIST.
    DamagedWAVs::patch(header, 40, samples, 4);
    {
        std::ofstream out(path, std::ios::binary);
        out << header;
    }
    fs::resize_file(path, header.size() + samples);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << "LIST" << DamagedWAVs::le32(4) << "INFO";
    }
    const WAVFile::Probe probe = WAVFile::probe(path);
    EXPECT_EQ(probe, (WAVFile::Probe{{48000, 2, 24, false}, 6'000'000}));
    // 6,000,000 / 48,000 is exactly 125, so the comparison needs no tolerance.
    EXPECT_EQ(probe.durationSeconds(), 125.0);
}
