/*
 * Holds the audio settings of an export as plain values, with a factory for the uncompressed case
 * and a compile-time table that pairs each member with its name.
 */
#pragma once

#include "PTSLKit/PTSLBitDepth.hpp"
#include "PTSLKit/PTSLCompressionType.hpp"
#include "PTSLKit/PTSLEMDeliveryFormat.hpp"
#include "PTSLKit/PTSLExportFormat.hpp"
#include "PTSLKit/PTSLField.hpp"
#include "PTSLKit/PTSLSampleRate.hpp"
#include "PTSLKit/PTSLTripleBool.hpp"

#include <cstdint>
#include <tuple>

namespace PTSLKit {

/// The format of the exported audio.
struct PTSLEMAudioInfo {
    // Each `{}` value-initialises its member, so nothing starts out indeterminate and two default
    // objects compare equal.
    PTSLCompressionType compressionType{};
    PTSLExportFormat exportFormat{};
    PTSLBitDepth bitDepth{};
    PTSLSampleRate sampleRate{};
    PTSLTripleBool padToFrameBoundary{};
    PTSLEMDeliveryFormat deliveryFormat{};
    // Zero unless a caller sets it; a listed rate goes in `sampleRate` instead.
    std::int64_t sampleRateCustom = 0;

    /// Uncompressed PCM at a listed rate (no custom rate).
    static PTSLEMAudioInfo make(PTSLBitDepth bitDepth, PTSLSampleRate sampleRate,
                                PTSLExportFormat exportFormat, PTSLEMDeliveryFormat deliveryFormat,
                                bool padToFrameBoundary);

    // A member added to the struct needs an entry here as well: the defaulted `operator==` picks
    // it up by itself, this table does not.
    static constexpr auto fields() {
        return std::tuple{PTSLField{"compressionType", &PTSLEMAudioInfo::compressionType},
                          PTSLField{"exportFormat", &PTSLEMAudioInfo::exportFormat},
                          PTSLField{"bitDepth", &PTSLEMAudioInfo::bitDepth},
                          PTSLField{"sampleRate", &PTSLEMAudioInfo::sampleRate},
                          PTSLField{"padToFrameBoundary", &PTSLEMAudioInfo::padToFrameBoundary},
                          PTSLField{"deliveryFormat", &PTSLEMAudioInfo::deliveryFormat},
                          PTSLField{"sampleRateCustom", &PTSLEMAudioInfo::sampleRateCustom}};
    }
    bool operator==(const PTSLEMAudioInfo&) const = default;
};

} // namespace PTSLKit
