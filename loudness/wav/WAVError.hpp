#pragma once

#include <exception>
#include <string>

namespace ZuzaridiZid {

/// The error of the loudness module: WAV files that cannot be decoded or encoded, files that
/// cannot be read or written, and measurement or format JSON of the wrong shape.
/// `description()` (and `what()`) is the text the user reads. Compares by kind and text.
class WAVError : public std::exception {
public:
    enum class Kind {
        unsupported,   ///< "unsupported WAV: " + detail
        notRIFF,       ///< "not a RIFF/WAVE file"
        noFormatChunk, ///< "no fmt chunk"
        noDataChunk,   ///< "no data chunk"
        truncated,     ///< "truncated WAV"
        io,            ///< the file system's text, e.g. "cannot read 'a.wav': No such file or directory"
        json,          ///< the JSON reader's text, e.g. "'sampleRate' is missing"
    };

    static WAVError unsupported(const std::string& detail);
    static WAVError notRIFF();
    static WAVError noFormatChunk();
    static WAVError noDataChunk();
    static WAVError truncated();

    WAVError(Kind kind, std::string description);

    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const WAVError& other) const {
        return kind_ == other.kind_ && description_ == other.description_;
    }

private:
    Kind kind_;
    std::string description_;
};

} // namespace ZuzaridiZid
