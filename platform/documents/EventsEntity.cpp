/*
 * Groups entity names into two fixed sets, built on the first call and shared by reference
 * afterwards; the transparent comparator lets a string_view be looked up without making a string.
 */
#include "platform/documents/EventsEntity.hpp"

namespace KeloAPIKit {

const std::set<std::string, std::less<>>& EventsEntity::codeEntities() {
    static const std::set<std::string, std::less<>> names{std::string(pr), std::string(deployment)};
    return names;
}

const std::set<std::string, std::less<>>& EventsEntity::docEntities() {
    static const std::set<std::string, std::less<>> names{std::string(doc), std::string(folder),
                                                          std::string(presentation)};
    return names;
}

} // namespace KeloAPIKit
