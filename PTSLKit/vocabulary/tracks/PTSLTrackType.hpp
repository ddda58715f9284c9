/*
 * Numbers the kinds of track and declares the access to their name table.
 */
#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The kind of a track.
enum class PTSLTrackType : std::int32_t {
    unknown = 0,
    midi = 1,
    audioTrack = 2,
    aux = 3,
    videoTrack = 4,
    vca = 5,
    tempo = 6,
    markers = 7,
    meter = 8,
    keySignature = 9,
    chordSymbols = 10,
    instrument = 11,
    master = 12,
    heat = 13,
    // PTSLTrack::isFolder() tests for this case and routingFolder by name, so another folder kind
    // would have to be added there too.
    basicFolder = 14,
    routingFolder = 15,
    compLane = 16,
};

template <> struct PTSLEnumTraits<PTSLTrackType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
