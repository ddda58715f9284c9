/*
 * Adds up tracks into a stereo buffer of a fixed number of frames. renderMix() starts from
 * silence, settles the solo question once for the whole mix, then lets addChannel() add each
 * audible track to the left and right sides. Source audio is only read.
 */
#include "tools/tessaly-daw/MixRender.hpp"

#include <algorithm>
#include <cmath>

namespace TessalyDAW {

namespace {

bool audible(const MixTrack& track, bool anySolo) {
    return track.audio && !track.muted && (!anySolo || track.soloed);
}

void addChannel(const std::vector<double>& source, double sourceRate, double outputRate,
                std::vector<double>& output) {
    if (sourceRate == outputRate) {
        const std::size_t count = std::min(source.size(), output.size());
        for (std::size_t i = 0; i < count; ++i)
            output[i] += source[i];
        return;
    }
    // Past the equal-rate case, this guards the step below against a zero or negative source rate.
    if (source.empty() || sourceRate <= 0) return;
    const double step = sourceRate / outputRate;
    for (std::size_t i = 0; i < output.size(); ++i) {
        // From 24000 to 48000 the step is 0.5, so output frame 3 reads position 1.5, midway
        // between source samples 1 and 2.
        const double position = static_cast<double>(i) * step;
        const auto index = static_cast<std::size_t>(position);
        if (index >= source.size()) break;
        const double fraction = position - static_cast<double>(index);
        // The last source sample fades towards silence, as nothing follows it.
        const double next = index + 1 < source.size() ? source[index + 1] : 0.0;
        output[i] += source[index] * (1.0 - fraction) + next * fraction;
    }
}

} // namespace

std::size_t framesFor(double seconds, double sampleRate) {
    // Written as negated comparisons so that NaN also gives 0.
    if (!(seconds > 0) || !(sampleRate > 0)) return 0;
    // A whole number of frames computed in floating point may land a hair above itself.
    return static_cast<std::size_t>(std::ceil(seconds * sampleRate - 1e-6));
}

ZuzaridiZid::AudioBuffer renderMix(const std::vector<MixTrack>& tracks, double sampleRate,
                                   std::size_t frames) {
    ZuzaridiZid::AudioBuffer mix;
    mix.sampleRate = sampleRate;
    mix.channels.assign(2, std::vector<double>(frames, 0.0));
    // A muted track that is soloed still counts here and silences the unsoloed ones.
    const bool anySolo =
        std::any_of(tracks.begin(), tracks.end(), [](const MixTrack& t) { return t.audio && t.soloed; });
    for (const MixTrack& track : tracks) {
        if (!audible(track, anySolo) || track.audio->channels.empty()) continue;
        const auto& channels = track.audio->channels;
        for (std::size_t side = 0; side < 2; ++side) {
            const auto& source = channels.size() == 1 ? channels[0] : channels[side];
            addChannel(source, track.audio->sampleRate, sampleRate, mix.channels[side]);
        }
    }
    return mix;
}

} // namespace TessalyDAW
