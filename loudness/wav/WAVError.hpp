#pragma once

#include "support/errors/Error.hpp"

#include <cstdint>
#include <string>

namespace ZuzaridiZid {

enum class WAVErrorKind {
    unsupported,   ///< "unsupported WAV: " + detail
    notRIFF,       ///< "not a RIFF/WAVE file"
    noFormatChunk, ///< "no fmt chunk"
    noDataChunk,   ///< "no data chunk"
    truncated,     ///< "truncated WAV", or with the sizes of a data chunk cut short
    io,            ///< the file system's text, e.g. "cannot read 'a.wav': No such file or directory"
    json,          ///< the JSON reader's text, e.g. "'sampleRate' is missing"
};

/// The error of the loudness module: WAV files that cannot be decoded or encoded, files that
/// cannot be read or written, and measurement or format JSON of the wrong shape.
/// `description()` (and `what()`) is the text the user reads. Compares by kind and text.
class WAVError : public Support::Error<WAVErrorKind> {
public:
    static WAVError unsupported(const std::string& detail);
    static WAVError notRIFF();
    static WAVError noFormatChunk();
    static WAVError noDataChunk();
    static WAVError truncated();
    /// A data chunk that ends before its declared size: "truncated WAV: data chunk declares
    /// 3456000 bytes, only 99956 present".
    static WAVError truncated(std::uint64_t declared, std::uint64_t present);

    WAVError(Kind kind, std::string description) : Error(kind, std::move(description)) {}

    bool operator==(const WAVError& other) const {
        return kind() == other.kind() && description() == other.description();
    }
};

} // namespace ZuzaridiZid
