/*
 * Holds the streaming WAV decoder to the behaviour of the whole read. Both readings of the same
 * bytes are turned into one line of text, holding either the format and samples or the error, and
 * the lines are compared for many piece sizes. The inputs are damaged and intact files plus
 * layouts built by taking a written file apart and putting its chunks in another order. Two
 * further tests check how early a bad chunk stops the decoder and how large its blocks may grow.
 */
#include "loudness/wav/WAVDecoder.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"

#include "loudness/testing/DamagedWAVs.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>
#include <string>
#include <vector>

namespace WAVDecoderTests {

using namespace ZuzaridiZid;
using DamagedWAVs::le32;

// What a reading gives, in one comparable line per outcome: the format and every sample, or
// the error.
std::string describe(const WAVFormat& format, const AudioBuffer& buffer) {
    std::string out = fmt::format("{} Hz {} ch {} bit{} at {}:", format.sampleRate, format.channels,
                                  format.bitDepth, format.isFloat ? " float" : "", buffer.sampleRate);
    for (const auto& channel : buffer.channels) {
        out += " [";
        // Hexadecimal floats print a double exactly, so samples that differ in the last bit give
        // different lines.
        for (double x : channel)
            out += fmt::format("{:a} ", x);
        out += "]";
    }
    return out;
}

// Holds both the kind and the text, so two readings agree only if they fail in the same way with
// the same words.
std::string error(const WAVError& e) {
    return fmt::format("error {}: {}", static_cast<int>(e.kind()), e.description());
}

// Only a WAVError becomes text. Another exception passes through and fails the test.
std::string wholeRead(const std::string& bytes) {
    try {
        const WAVFile::Contents contents = WAVFile::readData(bytes);
        return describe(contents.format, contents.buffer);
    } catch (const WAVError& e) {
        return error(e);
    }
}

// The decoder fed `bytes` in pieces of `piece` bytes; "whole read needed" when it says so.
std::string streamed(const std::string& bytes, std::size_t piece, std::size_t* largestBlock = nullptr) {
    AudioBuffer buffer;
    WAVDecoder decoder([&](const WAVDecoder::Block& block) {
        // A block that starts a data chunk drops the samples gathered so far, so after two data
        // chunks the buffer holds those of the second.
        if (block.startsData) buffer = AudioBuffer{double(block.format.sampleRate), {}};
        // Resizing keeps the samples already in the channels, and a first block gets empty
        // channels to append to.
        buffer.channels.resize(block.channels.size());
        for (std::size_t c = 0; c < block.channels.size(); ++c)
            buffer.channels[c].insert(buffer.channels[c].end(), block.channels[c].begin(), block.channels[c].end());
        if (largestBlock && !block.channels.empty())
            *largestBlock = std::max(*largestBlock, block.channels[0].size());
    });
    try {
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            decoder.feed(std::string_view(bytes).substr(at, piece));
        // No format means that the decoder cannot answer from the stream; the samples in the
        // buffer are then ignored.
        const std::optional<WAVFormat> format = decoder.finish();
        return format ? describe(*format, buffer) : "whole read needed";
    } catch (const WAVError& e) {
        return error(e);
    }
}

// The size field leaves out the pad byte: a body of 3 bytes declares 3 and takes 12 bytes with
// header and pad.
std::string chunk(const std::string& id, const std::string& body) {
    return id + le32(body.size()) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// The size counts the 4 bytes of "WAVE" and the chunks, but not the 8 bytes before it.
std::string riff(const std::string& chunks) {
    return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks;
}

// The format chunk and samples of a file the writer made, taken apart so tests can reorder them.
struct Parts {
    // The format is a whole chunk with its header, while the samples are bare bytes that still
    // need one.
    std::string format, samples;
};
Parts parts(const WAVFormat& format, std::size_t frames) {
    const std::string file = DamagedWAVs::written(format, frames);
    const std::size_t fmtSize = format.isFloat ? 18 : 16;
    // The search starts behind the format fields, which begin at byte 20. It looks for the name
    // instead of using a fixed offset because a float file has a fact chunk in between.
    const std::size_t dataAt = file.find("data", 20 + fmtSize);
    // The samples run to the end of the file and take a pad byte with them: 5 mono frames of 24
    // bits come out as 16 bytes, not 15.
    return {chunk("fmt ", file.substr(20, fmtSize)), file.substr(dataAt + 8)};
}

TEST(WAVDecoder, AgreesWithTheWholeReadInEveryPieceSize) {
    const Parts stereo = parts({48000, 2, 16, false}, 6);
    const Parts mono = parts({8000, 1, 24, false}, 5);
    std::string shortFormat = stereo.format;
    DamagedWAVs::patch(shortFormat, 4, 0, 4); // the fields run on into the data chunk
    std::vector<DamagedWAVs::Sample> samples = DamagedWAVs::damaged();
    for (auto& sample : DamagedWAVs::intact())
        samples.push_back(sample);
    // In the row with zero channels the string is given its length of 4, since it would otherwise
    // end at its first zero byte. The fields from the sample rate on, byte 12 of the chunk, come
    // from the intact format.
    const std::vector<DamagedWAVs::Sample> layouts = {
        {"samples before the format", riff(chunk("data", stereo.samples) + stereo.format)},
        {"samples between two formats", riff(mono.format + chunk("data", stereo.samples) + stereo.format)},
        {"format of size 0", riff(shortFormat.substr(0, 8) + chunk("data", stereo.samples))},
        {"two data chunks before the format",
         riff(chunk("data", stereo.samples) + chunk("data", mono.samples) + mono.format)},
        {"two data chunks after it", riff(stereo.format + chunk("data", mono.samples) + chunk("data", stereo.samples))},
        {"zero channels, then a format that decodes",
         riff(chunk("fmt ", std::string("\x01\x00\x00\x00", 4) + stereo.format.substr(12)) +
              chunk("data", stereo.samples) + stereo.format)},
        {"a later format that cannot decode",
         riff(stereo.format + chunk("data", stereo.samples) + chunk("fmt ", mono.format.substr(8, 14) + "\x08\x00"))},
    };
    samples.insert(samples.end(), layouts.begin(), layouts.end());
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        const std::string expected = wholeRead(sample.bytes);
        for (std::size_t piece : {1, 2, 3, 5, 8, 13, 1 << 20}) {
            SCOPED_TRACE(piece);
            const std::string actual = streamed(sample.bytes, piece);
            // Here the samples arrive under a usable format that a later usable one replaces. The
            // decoder cannot answer for them from the stream and says so, whatever the piece size.
            if (sample.name == "samples between two formats")
                EXPECT_EQ(actual, "whole read needed");
            else
                EXPECT_EQ(actual, expected);
        }
    }
}

TEST(WAVDecoder, FailsAsSoonAsTheBytesShowTheError) {
    // The whole read fails at the first bad chunk, whatever follows: so does the decoder, without
    // waiting for the rest of the file.
    const Parts stereo = parts({48000, 2, 16, false}, 4);
    std::string adpcm = stereo.format;
    DamagedWAVs::patch(adpcm, 8, 2, 2);
    const std::string bytes = riff(stereo.format + chunk("data", stereo.samples) + adpcm) + std::string(100, 'x');
    WAVDecoder decoder([](const WAVDecoder::Block&) {});
    // Counts from the start of the bad chunk over its 8-byte header and 26 bytes of fields, as far
    // as an extensible format's sub-format tag reaches. The chunk has only 24 bytes in all, so the
    // last 10 of these 34 are "x" bytes from behind it.
    const std::size_t badChunkFields = bytes.size() - 100 - adpcm.size() + 8 + 26;
    EXPECT_NO_THROW(decoder.feed(std::string_view(bytes).substr(0, badChunkFields - 1)));
    try {
        // This one byte completes the fields and must bring the error, with 90 bytes still not
        // fed.
        decoder.feed(std::string_view(bytes).substr(badChunkFields - 1, 1));
        ADD_FAILURE() << "accepted";
    } catch (const WAVError& e) {
        EXPECT_EQ(e.description(), "unsupported WAV: format tag 2");
    }
}

TEST(WAVDecoder, BlocksStaySmallWhateverTheFeed) {
    const std::string bytes = DamagedWAVs::written({96000, 8, 24, false}, 20000);
    std::size_t largest = 0;
    // The whole file goes in with one feed, so the limit on the block size has to come from the
    // decoder. The 20000 frames need at least three blocks of up to 8192.
    EXPECT_EQ(streamed(bytes, bytes.size(), &largest), wholeRead(bytes));
    EXPECT_EQ(largest, 8192u);
}

} // namespace WAVDecoderTests
