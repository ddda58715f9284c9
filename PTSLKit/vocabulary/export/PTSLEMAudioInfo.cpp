/*
 * Builds the audio format of an export from the caller's choices, with PCM and no custom rate
 * fixed.
 */
#include "PTSLKit/vocabulary/export/PTSLEMAudioInfo.hpp"

namespace PTSLKit {

PTSLEMAudioInfo PTSLEMAudioInfo::make(PTSLBitDepth bitDepth, PTSLSampleRate sampleRate,
                                      PTSLExportFormat exportFormat, PTSLEMDeliveryFormat deliveryFormat,
                                      bool padToFrameBoundary) {
    // The bool becomes tbTrue or tbFalse, so no other PTSLTripleBool value can come from here.
    return {.compressionType = PTSLCompressionType::ctPCM,
            .exportFormat = exportFormat,
            .bitDepth = bitDepth,
            .sampleRate = sampleRate,
            .padToFrameBoundary = padToFrameBoundary ? PTSLTripleBool::tbTrue : PTSLTripleBool::tbFalse,
            .deliveryFormat = deliveryFormat,
            .sampleRateCustom = 0};
}

} // namespace PTSLKit
