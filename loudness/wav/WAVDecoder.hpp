#pragma once

#include "loudness/wav/WAVCoding.hpp"
#include "loudness/wav/WAVFormat.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ZuzaridiZid {

/// Decodes a WAV file from its bytes, fed in file order in pieces of any size, handing out its
/// samples in blocks of frames as they arrive. Walks the chunks exactly as WAVFile::readData()
/// does and fails with the same error; holds a few chunk-header bytes, one partial frame and
/// one block of samples, whatever the file's length (only samples that come before any format
/// chunk able to decode them are kept until one does). One thread at a time.
class WAVDecoder {
public:
    /// Decoded frames of the data chunk, in file order.
    struct Block {
        const WAVFormat& format;
        /// The first block of a data chunk, perhaps without frames: it replaces every block
        /// before it (a later data chunk is the one a whole read decodes).
        bool startsData;
        /// One span per channel, all of one length, decoded as readData() decodes.
        std::span<const std::span<const double>> channels;
    };
    using BlockHandler = std::function<void(const Block&)>;

    /// Blocks are handed to `onBlock` from feed() and finish(), at most 8192 frames each.
    explicit WAVDecoder(BlockHandler onBlock);

    /// Takes the next bytes of the file. Throws WAVError as soon as they show an error that a
    /// whole read of the file would report first; the decoder is then done.
    void feed(std::string_view bytes);

    /// The end of the file: throws WAVError when a whole read of these bytes fails, else
    /// returns the file's format. Returns nullopt when a format chunk after the samples changed
    /// how they are coded: the blocks handed out are not those of a whole read, which has to
    /// decode the file instead.
    std::optional<WAVFormat> finish();

private:
    enum class Stage { riff, chunkHeader, formatFields, data, skip };

    void run(std::string_view bytes);
    void step(std::string_view& in);
    bool gather(std::string_view& in, std::size_t count);
    void chunkHeader();
    void formatFields();
    void moveTo(std::uint64_t offset);
    void beginData(std::uint64_t size);
    void takeSamples(std::string_view bytes);
    void decodeFrames(const unsigned char* data, std::size_t frames);
    void emit(bool startsData);

    BlockHandler onBlock_;
    Stage stage_ = Stage::riff;
    std::uint64_t position_ = 0; // file offset of the next byte to take
    std::uint64_t at_ = 0;       // file offset of hold_'s first byte
    std::string hold_;           // the bytes of the header being read
    std::string replay_;         // bytes read ahead of a chunk that begins inside a format chunk
    std::uint64_t chunkSize_ = 0, dataEnd_ = 0, next_ = 0;

    WAVCoding coding_;
    bool haveFormat_ = false, haveData_ = false;
    // The data chunk being decoded, with the coding of its blocks, or kept whole when no
    // format chunk could decode it yet.
    bool streaming_ = false;
    WAVCoding streamed_;
    WAVFormat streamedFormat_;
    std::string kept_;
    std::string partial_; // bytes of a frame cut between two feeds
    std::size_t blockFrames_ = 0, filled_ = 0;
    std::vector<std::vector<double>> planes_;
    std::vector<std::span<const double>> spans_;
    std::vector<double*> out_;
};

} // namespace ZuzaridiZid
