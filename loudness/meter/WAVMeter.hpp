#pragma once

#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/wav/WAVDecoder.hpp"
#include "loudness/wav/WAVError.hpp"

#include <optional>
#include <string_view>

namespace ZuzaridiZid {

/// Measures a WAV file from its bytes, fed in file order in pieces of any size: the decoder's
/// blocks go straight into one LoudnessMeter, so memory stays the same whatever the file's
/// length, and the figures are those of measuring the whole decoded file. One thread at a time.
class WAVMeter {
public:
    WAVMeter();
    WAVMeter(const WAVMeter&) = delete;
    WAVMeter& operator=(const WAVMeter&) = delete;

    /// Takes the next bytes of the file. Never throws: a decoding error is kept for finish(),
    /// so a caller that goes on reading still reports a failure to read first, as a whole
    /// read does.
    void feed(std::string_view bytes);

    /// The measurement and format of the bytes fed; throws the WAVError that WAVFile::readData()
    /// throws on them. nullopt when a format chunk after the samples changed how they are coded:
    /// such a file has to be decoded whole.
    std::optional<LoudnessMeter::FileMeasurement> finish();

private:
    WAVDecoder decoder_;
    std::optional<LoudnessMeter> meter_;
    std::optional<WAVError> error_;
};

} // namespace ZuzaridiZid
