/*
 * Serves one shared table from colour name to accent, built on the first call and handed out by
 * const reference.
 */
#include "platform/memory/AppColorAccents.hpp"

namespace KeloAPIKit {

// std::less<> lets callers look up a string_view without making a std::string.
const std::map<std::string, std::string, std::less<>>& appColorAccents() {
    // "blue-purple" shares its accent with "blue-cyan".
    static const std::map<std::string, std::string, std::less<>> accents{
        {"blue-cyan", "#3b82f6"},    {"purple-indigo", "#a855f7"}, {"pink-orange", "#ec4899"},
        {"orange-yellow", "#f97316"}, {"teal-green", "#14b8a6"},    {"red-pink", "#ef4444"},
        {"indigo-blue", "#6366f1"},  {"green-mint", "#22c55e"},    {"cyan-blue", "#06b6d4"},
        {"mint-teal", "#4ade80"},    {"brown-orange", "#a16207"},  {"blue-purple", "#3b82f6"},
    };
    return accents;
}

} // namespace KeloAPIKit
