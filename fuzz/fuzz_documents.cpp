// fuzz: TessalyCore
// Hostile document text: the readers must never crash, a Spec Sheet keeps every row it read
// through a save, and a recipe or print list that reads at all reads back equal after a save.

#include "core/documents/DocumentError.hpp"
#include "core/documents/KeloDocText.hpp"
#include "core/recipes/PrintList.hpp"
#include "core/recipes/SessionRecipe.hpp"
#include "core/sheet/SpecSheet.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace TessalyCore;

namespace {

template <typename Record> void roundTrip(std::string_view text, Support::TimePoint date) {
    Record record;
    try {
        record = Record::parse(text);
    } catch (const DocumentError&) {
        return;
    }
    if (!(Record::parse(record.render(date)) == record)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Support::TimePoint date{};
    (void)KeloDocText::frontmatterOf(text);
    (void)KeloDocText::dataBlockOf(text, "json");
    (void)KeloDocText::replacingDataBlock(text, "yaml", "a: 1");

    const SpecSheet sheet = SpecSheet::parse(text);
    if (SpecSheet::parse(sheet.render(date)).rows.size() != sheet.rows.size()) std::abort();

    roundTrip<SessionRecipe>(text, date);
    roundTrip<PrintList>(text, date);
    return 0;
}
