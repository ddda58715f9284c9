/*
 * Renders a scanned inventory as display lines, from the pile's totals down to single warnings,
 * reading only the inventory's own fields.
 */
#include "core/session/StemInventory.hpp"

#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/core.h>

namespace TessalyCore {
namespace {

const std::string warningMark = "\u26A0\uFE0E ";

std::string kilohertz(std::int64_t rate) {
    // Integer division drops the fraction: 48000 gives "48", but 44100 would give "44", hence this
    // case.
    if (rate >= 44000 && rate <= 44999) return "44.1";
    return std::to_string(rate / 1000);
}

} // namespace

std::vector<std::string> StemInventory::summary() const {
    // A path ending in "/" has an empty filename, so "/Mix Stems/" takes its parent path's name,
    // "Mix Stems".
    const std::string folderName = Support::Text::repairedUTF8(
        (folder.has_filename() ? folder : folder.parent_path()).filename().string());
    std::vector<std::string> lines;
    lines.push_back(fmt::format("{} stem{} in {}", files.size(), files.size() == 1 ? "" : "s", folderName));
    if (sampleRate && bitDepth)
        lines.push_back(fmt::format("{} kHz \u00B7 {}-bit", kilohertz(*sampleRate), *bitDepth));
    for (const StemFile& stem : mismatches)
        lines.push_back(warningMark + stem.name + ": " + stem.problem.value_or("does not match the pile"));
    // Mismatches are copies of entries here, found by whole-value equality; copies that differ in
    // any field would be listed twice.
    for (const StemFile& stem : files)
        if (stem.problem && std::find(mismatches.begin(), mismatches.end(), stem) == mismatches.end())
            lines.push_back(warningMark + stem.name + ": " + *stem.problem);
    for (const Skipped& entry : skipped)
        lines.push_back(warningMark + entry.name + ": " + entry.why);
    return lines;
}

} // namespace TessalyCore
