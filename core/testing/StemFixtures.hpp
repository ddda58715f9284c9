#pragma once

// Stems for the scanner, plan and builder tests: files of any length that cost nothing to
// write, since the scanner reads only their headers.

#include "loudness/wav/WAVFile.hpp"
#include "loudness/wav/WAVFormat.hpp"
#include "loudness/testing/DamagedWAVs.hpp"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TessalyCoreTest {

/// A WAV file of `seconds` of silence in `format`, its samples a hole in a sparse file.
inline void writeStem(const std::filesystem::path& path, const ZuzaridiZid::WAVFormat& format,
                      double seconds) {
    std::string header = DamagedWAVs::written(format, 0);
    const auto frames =
        static_cast<std::uint64_t>(std::llround(seconds * static_cast<double>(format.sampleRate)));
    const std::uint64_t bytes = frames * static_cast<std::uint64_t>(format.channels) *
                                static_cast<std::uint64_t>((format.bitDepth + 7) / 8);
    DamagedWAVs::patch(header, header.rfind("data") + 4, bytes, 4);
    DamagedWAVs::patch(header, 4, header.size() - 8 + bytes, 4);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << header;
    std::filesystem::resize_file(path, header.size() + bytes);
}

/// Runs `work` on the calling thread; true when it ended within a generous deadline. Work still
/// blocked on one of `fifos` after the deadline is let go by a watchdog (a writer that opens and
/// closes a FIFO ends a blocked open or read), and false is returned, so a hang fails the test
/// instead of stopping it.
inline bool endsBeforeDeadline(const std::function<void()>& work, const std::vector<std::filesystem::path>& fifos) {
    std::promise<void> finished;
    auto ended = finished.get_future();
    bool late = false;
    std::thread watchdog([&] {
        if (ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
        late = true;
        while (ended.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            for (const auto& fifo : fifos)
                if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    });
    const auto stop = [&] {
        finished.set_value();
        watchdog.join();
    };
    try {
        work();
    } catch (...) {
        stop();
        throw;
    }
    stop();
    return !late;
}

} // namespace TessalyCoreTest
