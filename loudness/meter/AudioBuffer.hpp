#pragma once

#include <cstddef>
#include <vector>

namespace ZuzaridiZid {

/// Decoded audio: a sample rate in Hz and one array of samples per channel, in file order.
/// Integer files decode to -1...1; float files are not clamped. Compares by value.
struct AudioBuffer {
    double sampleRate = 0;
    std::vector<std::vector<double>> channels;

    /// Samples in the first channel; 0 without channels.
    std::size_t frameCount() const { return channels.empty() ? 0 : channels.front().size(); }
    /// frameCount / sampleRate in seconds; 0 when the rate is not above 0 (or NaN).
    double durationSeconds() const {
        return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0.0;
    }

    bool operator==(const AudioBuffer&) const = default;
};

} // namespace ZuzaridiZid
