#include "loudness/wav/WAVDecoder.hpp"

#include "loudness/wav/WAVError.hpp"

#include <algorithm>
#include <utility>

namespace ZuzaridiZid {
namespace {

// Samples of all channels together in one block: a header naming 65535 channels must not
// make a block of 65535 full channels.
constexpr std::size_t blockSamples = 65536;
constexpr std::size_t maxBlockFrames = 8192;

} // namespace

WAVDecoder::WAVDecoder(BlockHandler onBlock) : onBlock_(std::move(onBlock)) {}

void WAVDecoder::feed(std::string_view bytes) {
    run(bytes);
}

void WAVDecoder::run(std::string_view in) {
    for (;;) {
        if (!replay_.empty()) {
            // Bytes read ahead go first; a format chunk among them may read ahead again, and
            // what it read ahead comes before the rest of these.
            const std::string replay = std::exchange(replay_, {});
            std::string_view r = replay;
            while (!r.empty() && replay_.empty())
                step(r);
            replay_.append(r);
            continue;
        }
        if (in.empty()) return;
        step(in);
    }
}

bool WAVDecoder::gather(std::string_view& in, std::size_t count) {
    const std::size_t take = std::min(count - hold_.size(), in.size());
    hold_.append(in.substr(0, take));
    in.remove_prefix(take);
    position_ += take;
    return hold_.size() == count;
}

void WAVDecoder::step(std::string_view& in) {
    switch (stage_) {
    case Stage::riff:
        if (!gather(in, 12)) return;
        if (hold_.compare(0, 4, "RIFF") != 0 || hold_.compare(8, 4, "WAVE") != 0) throw WAVError::notRIFF();
        moveTo(12);
        return;
    case Stage::chunkHeader:
        if (gather(in, 8)) chunkHeader();
        return;
    case Stage::formatFields:
        if (gather(in, WAVCoding::fieldBytes)) formatFields();
        return;
    case Stage::data: {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), dataEnd_ - position_));
        takeSamples(in.substr(0, take));
        in.remove_prefix(take);
        position_ += take;
        if (position_ == dataEnd_) {
            // A frame cut by the chunk's end is dropped, as a whole read keeps whole frames.
            if (streaming_ && filled_) emit(false);
            partial_.clear();
            moveTo(next_);
        }
        return;
    }
    case Stage::skip: {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), next_ - position_));
        in.remove_prefix(take);
        position_ += take;
        if (position_ == next_) moveTo(next_);
        return;
    }
    }
}

void WAVDecoder::moveTo(std::uint64_t offset) {
    if (offset > position_) {
        next_ = offset;
        stage_ = Stage::skip;
        return;
    }
    // A chunk may begin inside the bytes read for a format chunk's fields: read them again.
    if (offset < position_) replay_ = hold_.substr(static_cast<std::size_t>(offset - at_));
    position_ = at_ = offset;
    hold_.clear();
    stage_ = Stage::chunkHeader;
}

void WAVDecoder::chunkHeader() {
    const std::string_view id = std::string_view(hold_).substr(0, 4);
    chunkSize_ = WAVCoding::u32(hold_, 4);
    const std::uint64_t body = at_ + 8;
    next_ = body + chunkSize_ + chunkSize_ % 2;
    if (id == "fmt ") {
        at_ = body;
        hold_.clear();
        stage_ = Stage::formatFields;
    } else if (id == "data") {
        beginData(body);
    } else {
        moveTo(next_);
    }
}

void WAVDecoder::formatFields() {
    coding_ = WAVCoding::read(hold_, chunkSize_);
    haveFormat_ = true;
    moveTo(next_);
}

void WAVDecoder::beginData(std::uint64_t body) {
    haveData_ = true;
    // An unset size (a writer that streamed to a pipe) runs to the end of the file.
    dataEnd_ = chunkSize_ == WAVCoding::unsetSize ? UINT64_MAX : body + chunkSize_;
    stage_ = Stage::data;
    partial_.clear();
    kept_.clear();
    filled_ = 0;
    // Without a format that decodes them, the samples wait for a later format chunk.
    streaming_ = haveFormat_ && coding_.decodable();
    if (!streaming_) return;
    streamed_ = coding_;
    streamedFormat_ = coding_.format();
    const std::size_t channels = streamed_.channels;
    blockFrames_ = std::clamp<std::size_t>(blockSamples / channels, 1, maxBlockFrames);
    planes_.assign(channels, std::vector<double>(blockFrames_));
    spans_.assign(channels, {});
    out_.assign(channels, nullptr);
    emit(true);
}

void WAVDecoder::takeSamples(std::string_view bytes) {
    if (!streaming_) {
        kept_.append(bytes);
        return;
    }
    const std::size_t frameBytes = streamed_.frameBytes();
    if (!partial_.empty()) {
        const std::size_t take = std::min(frameBytes - partial_.size(), bytes.size());
        partial_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (partial_.size() < frameBytes) return;
        decodeFrames(reinterpret_cast<const unsigned char*>(partial_.data()), 1);
        partial_.clear();
    }
    const std::size_t frames = bytes.size() / frameBytes;
    decodeFrames(reinterpret_cast<const unsigned char*>(bytes.data()), frames);
    partial_.assign(bytes.substr(frames * frameBytes));
}

void WAVDecoder::decodeFrames(const unsigned char* data, std::size_t frames) {
    const std::size_t frameBytes = streamed_.frameBytes();
    while (frames > 0) {
        const std::size_t count = std::min(frames, blockFrames_ - filled_);
        for (std::size_t c = 0; c < planes_.size(); ++c)
            out_[c] = planes_[c].data() + filled_;
        streamed_.decode(data, count, out_.data());
        filled_ += count;
        data += count * frameBytes;
        frames -= count;
        if (filled_ == blockFrames_) emit(false);
    }
}

void WAVDecoder::emit(bool startsData) {
    for (std::size_t c = 0; c < planes_.size(); ++c)
        spans_[c] = std::span<const double>(planes_[c].data(), filled_);
    filled_ = 0;
    onBlock_(Block{streamedFormat_, startsData, spans_});
}

std::optional<WAVFormat> WAVDecoder::finish() {
    for (;;) {
        run({});
        if (stage_ == Stage::riff) throw WAVError::notRIFF();
        // Format fields cut by the end of the file are read as far as they go.
        if (stage_ != Stage::formatFields) break;
        formatFields();
    }
    if (stage_ == Stage::data && position_ < dataEnd_ && chunkSize_ != WAVCoding::unsetSize) {
        const std::uint64_t body = dataEnd_ - chunkSize_;
        throw WAVError::truncated(chunkSize_, position_ - body);
    }
    if (streaming_ && filled_) emit(false);

    if (!haveFormat_) throw WAVError::noFormatChunk();
    if (!haveData_) throw WAVError::noDataChunk();
    coding_.check();
    if (!streaming_) {
        // The samples came before their format: decode them now that it is known.
        const std::string kept = std::exchange(kept_, {});
        beginData(0);
        decodeFrames(reinterpret_cast<const unsigned char*>(kept.data()), kept.size() / streamed_.frameBytes());
        if (filled_) emit(false);
    }
    if (!(streamed_ == coding_)) return std::nullopt;
    return coding_.format();
}

} // namespace ZuzaridiZid
