/*
 * Holds the audio format part of an export as a plain aggregate. make() fills it for PCM, and
 * fields() exposes the members under their keys.
 */
#pragma once

#include "PTSLKit/vocabulary/session/PTSLBitDepth.hpp"
#include "PTSLKit/vocabulary/export/PTSLCompressionType.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMDeliveryFormat.hpp"
#include "PTSLKit/vocabulary/export/PTSLExportFormat.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/PTSLSampleRate.hpp"
#include "PTSLKit/vocabulary/common/PTSLTripleBool.hpp"

#include <cstdint>
#include <tuple>

namespace PTSLKit {

/// The format of the exported audio.
struct PTSLEMAudioInfo {
    // A default-constructed value holds 0 here, which is cTypeUnknown, so the enum members need
    // setting before use; make() sets all of them.
    PTSLCompressionType compressionType{};
    PTSLExportFormat exportFormat{};
    PTSLBitDepth bitDepth{};
    PTSLSampleRate sampleRate{};
    PTSLTripleBool padToFrameBoundary{};
    PTSLEMDeliveryFormat deliveryFormat{};
    // Stays 0 when the rate comes from sampleRate, as it does in make().
    std::int64_t sampleRateCustom = 0;

    /// Uncompressed PCM at a listed rate (no custom rate).
    static PTSLEMAudioInfo make(PTSLBitDepth bitDepth, PTSLSampleRate sampleRate,
                                PTSLExportFormat exportFormat, PTSLEMDeliveryFormat deliveryFormat,
                                bool padToFrameBoundary);

    // Each key is spelled like its member, but it is a separate string: renaming a member leaves
    // the key unchanged, and changing the key changes the encoded name.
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
