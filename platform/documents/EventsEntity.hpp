#pragma once

#include <set>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// The entity names that change frames of the event stream carry.
struct EventsEntity {
    static constexpr std::string_view message = "message";
    static constexpr std::string_view conversation = "conversation";
    static constexpr std::string_view notification = "notification";
    static constexpr std::string_view doc = "doc";
    static constexpr std::string_view folder = "folder";
    static constexpr std::string_view task = "task";
    static constexpr std::string_view pr = "pr";
    static constexpr std::string_view deployment = "deployment";
    static constexpr std::string_view post = "post";
    static constexpr std::string_view presentation = "presentation";

    /// "pr" and "deployment". Built once; any thread.
    static const std::set<std::string, std::less<>>& codeEntities();
    /// "doc", "folder" and "presentation". Built once; any thread.
    static const std::set<std::string, std::less<>>& docEntities();
};

} // namespace KeloAPIKit
