// fuzz: PTSLKit
// Hostile bodies: the first byte picks a record type (every reply, every request, the nested
// records), the rest is the body. Decoding either throws PTSLJSONError or yields a record that,
// written and read again, is equal to itself. Anything else (another exception, a crash, a
// sanitizer report) is a fault.

#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/vocabulary/common/PTSLRequests.hpp"
#include "PTSLKit/vocabulary/common/PTSLTimelineLocation.hpp"
#include "PTSLKit/client/PTSLVersion.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <tuple>

using namespace PTSLKit;

namespace {

using Replies =
    std::tuple<PTSLEmpty, RegisterConnectionResponse, HostReadyCheckResponse, PTSLVersionResponse,
               SessionNameResponse, SessionPathResponse, SessionSampleRateResponse, SessionBitDepthResponse,
               SessionAudioFormatResponse, SessionStartTimeResponse, SessionLengthResponse, TrackListResponse,
               CreateNewTracksResponse, SuccessCountResponse, MemoryLocationsResponse, ImportResponse,
               ExportMixSourceListResponse, TaskStatusResponse, SessionInfoTextResponse>;
using Nested = std::tuple<PTSLVersion, PTSLTimelineLocation, PTSLMemoryLocationProperties, PTSLEMAudioInfo,
                          PTSLEMVideoInfo, PTSLEMLocationInfo, PTSLEMDolbyAtmosInfo>;
using Records = decltype(std::tuple_cat(Replies{}, PTSLRequestTypes{}, Nested{}));

template <typename Record> void decodeRecord(std::string_view body) {
    std::optional<Record> record;
    try {
        record = PTSLJSON::decode<Record>(body);
    } catch (const PTSLJSONError&) {
        return;
    }
    // Decoded text is valid UTF-8, so writing it back must not fail either.
    const nlohmann::json written = PTSLJSON::toJSON(*record);
    if (!(PTSLJSON::decode<Record>(PTSLJSON::dump(written)) == *record)) std::abort();
}

template <std::size_t... Index>
void decodeAs(std::size_t chosen, std::string_view body, std::index_sequence<Index...>) {
    ((Index == chosen ? decodeRecord<std::tuple_element_t<Index, Records>>(body) : void()), ...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t count = std::tuple_size_v<Records>;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    decodeAs(data[0] % count, body, std::make_index_sequence<count>());
    return 0;
}
