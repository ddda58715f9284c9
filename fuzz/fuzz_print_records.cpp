// fuzz: TessalyCore
// Hostile run files and delivery records: reading either throws RecordError or gives a record
// whose JSON, when it has one, reads back without error; documents of a run never throw.

#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/print/PrintRun.hpp"
#include "core/print/RecordError.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

using namespace TessalyCore;

namespace {

template <typename Record> void roundTrip(const nlohmann::json& json) {
    Record record;
    try {
        record = Record::fromJSON(json);
    } catch (const RecordError&) {
        return;
    }
    nlohmann::json written;
    try {
        written = record.toJSON();
    } catch (const RecordError&) {
        return; // a non-finite required number has no JSON form
    }
    try {
        Record::fromJSON(written);
    } catch (const RecordError&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::json json;
    try {
        json = Support::StrictJSON::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Support::SupportError&) {
        return 0;
    }
    roundTrip<PrintRun>(json);
    roundTrip<PrintReceipt>(json);
    roundTrip<DeliveryRecord>(json);
    roundTrip<DeliveryDestination>(json);
    try {
        const auto run = PrintRun::fromJSON(json);
        (void)run.deliveryDocument(std::nullopt, "");
        for (const auto& receipt : run.receipts)
            (void)receipt.summary();
    } catch (const RecordError&) {
    }
    return 0;
}
