#pragma once

#include "loudness/meter/AudioBuffer.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace TessalyDAW {

/// One track as the mix sees it: its audio (absent for folder, aux and VCA tracks) starting
/// at the session start, and its mute and solo switches.
struct MixTrack {
    std::shared_ptr<const ZuzaridiZid::AudioBuffer> audio;
    bool muted = false;
    bool soloed = false;
};

/// The stereo sum of the audible audio tracks at `sampleRate`, `frames` long. A track is
/// audible when it is not muted and either no audio track is soloed or it is soloed itself.
/// Mono audio feeds both sides at unity; of wider audio the first two channels are used.
/// Audio at the output rate is summed sample for sample; other rates are converted by linear
/// interpolation. Nothing is clipped here (the file writer clamps integer samples).
/// Pure: any thread.
ZuzaridiZid::AudioBuffer renderMix(const std::vector<MixTrack>& tracks, double sampleRate,
                                   std::size_t frames);

/// Frames of `seconds` at `sampleRate`, rounded up so that no sample of the source is cut.
std::size_t framesFor(double seconds, double sampleRate);

} // namespace TessalyDAW
