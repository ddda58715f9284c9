// fuzz: ZuzaridiZid
// Any bytes: learning a file's format and length from its chunk headers gives exactly what a
// full decode gives: the same format and frame count, or the same error.

#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace ZuzaridiZid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<WAVFile::Probe> probe;
    std::optional<WAVError> probeError;
    try {
        probe = WAVFile::probeData(bytes);
    } catch (const WAVError& error) {
        probeError = error;
    }
    try {
        const WAVFile::Contents contents = WAVFile::readData(bytes);
        if (!probe || probe->format != contents.format || probe->frames != contents.buffer.frameCount() ||
            probe->durationSeconds() != contents.buffer.durationSeconds())
            std::abort();
    } catch (const WAVError& error) {
        if (!probeError || !(*probeError == error)) std::abort();
    }
    return 0;
}
