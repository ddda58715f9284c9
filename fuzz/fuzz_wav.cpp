// fuzz: ZuzaridiZid
// Any bytes: the reader either throws WAVError or returns a buffer the meter and the writer
// can take, and what the writer makes reads back with the same shape.

#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

using namespace ZuzaridiZid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WAVFile::Contents contents;
    try {
        contents = WAVFile::readData(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const WAVError&) {
        return 0;
    }
    const LoudnessMeasurement m = LoudnessMeter::measure(contents.buffer);
    if (m.channelCount != contents.format.channels) std::abort();
    (void)m.toJSON().dump();

    WAVFormat format = contents.format;
    if (!format.isFloat && format.bitDepth > 24) format.bitDepth = 24;
    try {
        const WAVFile::Contents back = WAVFile::readData(WAVFile::data(contents.buffer, format));
        if (back.buffer.channels.size() != contents.buffer.channels.size() ||
            back.buffer.frameCount() != contents.buffer.frameCount())
            std::abort();
    } catch (const WAVError& error) {
        if (error.kind() != WAVError::Kind::unsupported) std::abort();
    }
    return 0;
}
