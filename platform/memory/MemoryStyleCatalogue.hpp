#pragma once

#include "platform/publishing/StyleEntry.hpp"

#include <vector>

namespace KeloAPIKit {

/// The looks a site can take in the in-memory back end: eight built-in and curated styles.
struct MemoryStyleCatalogue {
    /// The catalogue in its fixed order ("kelo" first, "midnight-neon" last), made once per
    /// process on first use and never changed. Any thread.
    static const std::vector<StyleEntry>& builtinStyles();
};

} // namespace KeloAPIKit
