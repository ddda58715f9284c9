/*
 * Turns the modified window into its wire text and back; the match is exact, so "7D" or "14d"
 * gives nullopt.
 */
#include "platform/documents/DocSearchQuery.hpp"

namespace KeloAPIKit {

std::string_view rawValue(DocModifiedWindow window) {
    return window == DocModifiedWindow::month ? "30d" : "7d";
}

std::optional<DocModifiedWindow> fromRawValue(std::string_view text, DocModifiedWindow*) {
    if (text == "7d") return DocModifiedWindow::week;
    if (text == "30d") return DocModifiedWindow::month;
    return std::nullopt;
}

} // namespace KeloAPIKit
