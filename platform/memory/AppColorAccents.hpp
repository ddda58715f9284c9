#pragma once

#include <map>
#include <string>

namespace KeloAPIKit {

/// The twelve app colour names and the accent colour an app's site takes from each.
/// Built once, never changed: any thread.
const std::map<std::string, std::string, std::less<>>& appColorAccents();

} // namespace KeloAPIKit
