#pragma once

#include "core/recipes/PrintList.hpp"
#include "core/recipes/SessionRecipe.hpp"
#include "core/sheet/SpecSheet.hpp"

#include <string_view>
#include <vector>

namespace TessalyCore {

/// The documents a fresh installation starts from. Each list is built once, on first use
/// from any thread, and only read afterwards.
struct Shipped {
    /// "Spec Sheet — " and the engineer's name, the thirteen seeded rows, no preamble.
    static SpecSheet starterSpecSheet(std::string_view engineer);
    /// "Band", "Singer-songwriter", "Electronic".
    static const std::vector<SessionRecipe>& recipes();
    /// "Single", "Sync / licensing pair", "Full delivery".
    static const std::vector<PrintList>& printLists();
};

} // namespace TessalyCore
