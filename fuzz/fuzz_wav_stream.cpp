// fuzz: ZuzaridiZid
// Any bytes, fed in pieces of any size: measuring them as a stream gives exactly what decoding
// them whole and measuring the buffer gives, or the same error. The first byte picks the size
// of the pieces and is not part of the file.

#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/meter/WAVMeter.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace ZuzaridiZid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{1} + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::optional<LoudnessMeter::FileMeasurement> streamed;
    std::optional<WAVError> streamError;
    WAVMeter meter;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        meter.feed(bytes.substr(at, piece));
    bool wholeNeeded = false;
    try {
        streamed = meter.finish();
        wholeNeeded = !streamed;
    } catch (const WAVError& error) {
        streamError = error;
    }

    try {
        const WAVFile::Contents contents = WAVFile::readData(bytes);
        if (streamError) std::abort();
        if (wholeNeeded) return 0; // a format chunk after the samples recoded them
        if (streamed->format != contents.format ||
            !(streamed->measurement == LoudnessMeter::measure(contents.buffer)))
            std::abort();
    } catch (const WAVError& error) {
        if (!streamError || !(*streamError == error)) std::abort();
    }
    return 0;
}
