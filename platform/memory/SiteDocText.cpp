/*
 * Writes, scans and edits site documents as plain text, without building a tree. The scan walks
 * the lines once with a stack of open directive names, while the two accent methods work on the
 * header alone, cut out between headerStart and headerEnd.
 */
#include "platform/memory/SiteDocText.hpp"

#include "platform/memory/DirectiveLine.hpp"

#include <cstdint>

namespace KeloAPIKit {

std::string SiteDocText::siteDocTemplate(std::string_view title, std::string_view description,
                                         std::string_view accent) {
    std::string text;
    text.append("::site\nname: ").append(title);
    text.append("\ndescription: ").append(description);
    text.append("\naccent: ").append(accent);
    text.append("\ntheme: light\n::\n\n::nav[id=nav]\n- [Home](/)\n::\n\n"
                "::page[route=\"/\" title=\"Home\"]\n::hero[id=hero align=left]\n# ");
    // Of the two closing lines the first ends the hero and the second the page around it.
    text.append(title).append("\n").append(description).append("\n::\n::");
    return text;
}

SiteDocScan SiteDocText::pageRoutes(std::string_view content) {
    SiteDocScan scan;
    std::vector<std::string_view> open;
    std::optional<std::string> currentRoute;
    std::int64_t number = 0;
    for (std::string_view raw : DirectiveLine::splitLines(content)) {
        ++number;
        const std::string_view line = DirectiveLine::trimmed(raw);
        if (DirectiveLine::isClosing(line)) {
            // A closing line with nothing open is ignored. The route is dropped only when the
            // stack runs empty, so a page nested in another block leaves its route current until
            // the outermost block closes.
            if (!open.empty()) open.pop_back();
            if (open.empty()) currentRoute.reset();
            continue;
        }
        const auto directive = DirectiveLine::read(line);
        if (!directive) continue;
        AppSiteBlock block;
        block.kind = std::string(directive->name);
        if (directive->attributeList) {
            for (std::string_view piece : DirectiveLine::pieces(*directive->attributeList)) {
                // Piece by piece, so every route piece of a page counts (a page naming two
                // routes adds both) while a later id still replaces an earlier one.
                const auto one = DirectiveLine::attributes(piece);
                if (const auto id = one.find("id"); id != one.end()) block.id = id->second;
                if (const auto route = one.find("route"); route != one.end() && directive->name == "page") {
                    scan.routes.push_back(route->second);
                    currentRoute = scan.routes.back();
                }
            }
        }
        // The directive itself is not on the stack yet, so a top-level page gets depth 0 and no
        // route although its own route has just become current; a hero inside it gets depth 1 and
        // that route.
        if (!open.empty()) {
            block.route = currentRoute;
            block.depth = 1;
        }
        block.lines = {number, number};
        scan.blocks.push_back(std::move(block));
        // A leaf is not pushed, since the next closing line would then pop it in place of the
        // block around it.
        if (!DirectiveLine::isLeaf(directive->name)) open.push_back(directive->name);
    }
    return scan;
}

bool SiteDocText::isSiteAccentLocked(std::string_view content) {
    const std::size_t site = content.find(headerStart);
    if (site == std::string_view::npos) return false;
    std::string_view header = content.substr(site + headerStart.size());
    // With no end marker, npos makes the whole rest the header, so an unclosed header can still
    // read as locked, whereas setSiteAccent answers nullopt for it.
    header = header.substr(0, header.find(headerEnd));
    for (std::string_view line : DirectiveLine::splitLines(header)) {
        if (DirectiveLine::trimmed(line) == "accent-locked: true") return true;
    }
    return false;
}

std::optional<std::string> SiteDocText::setSiteAccent(std::string_view content, std::string_view accent) {
    const std::size_t site = content.find(headerStart);
    if (site == std::string_view::npos) return std::nullopt;
    const std::size_t start = site + headerStart.size();
    const std::size_t end = content.find(headerEnd, start);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view header = content.substr(start, end - start);
    const std::string line = std::string(accentKey) + " " + std::string(accent);

    std::string edited;
    std::optional<std::string_view> accentLine;
    for (std::string_view candidate : DirectiveLine::splitLines(header)) {
        if (DirectiveLine::trimmed(candidate).starts_with(accentKey)) {
            accentLine = candidate;
            break;
        }
    }
    if (accentLine) {
        // Every copy of the line's text, wherever it stands in the header.
        std::size_t from = 0;
        while (true) {
            const std::size_t found = header.find(*accentLine, from);
            if (found == std::string_view::npos || accentLine->empty()) break;
            edited.append(header.substr(from, found - from)).append(line);
            // The search goes on in the old header, past the match, so a new line that contains
            // the old one is not matched again: "accent: red" can become "accent: redder" and the
            // loop still ends.
            from = found + accentLine->size();
        }
        edited.append(header.substr(from));
    } else {
        // The header stops before the line feed of its end marker, so the new line needs one in
        // front and none behind: "::site\nname: A\n::" becomes "::site\nname: A\naccent:
        // blue\n::".
        edited.append(header).append("\n").append(line);
    }
    return std::string(content.substr(0, start)) + edited + std::string(content.substr(end));
}

} // namespace KeloAPIKit
