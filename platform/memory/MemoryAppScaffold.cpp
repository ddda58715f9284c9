/*
 * Reads and edits the seed's app tables directly. `appById()` gives the editing methods a pointer
 * into the stored apps, so their changes reach the state, while the answers are copies.
 * `ensureSiteDoc()` makes the document whose text a caller can then hand to `provisionRepo()` as
 * the site file. The style rows stand apart: they are keyed by app id and are written without
 * looking the app up.
 */
#include "platform/memory/MemoryAppScaffold.hpp"

#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/memory/AppColorAccents.hpp"
#include "platform/memory/MemoryPlacement.hpp"
#include "platform/memory/SiteDocText.hpp"

#include <algorithm>

namespace KeloAPIKit {

namespace {

constexpr std::string_view defaultAccent = "#3b82f6";
// The pointer holds only until `seed.apps` changes size; null for an unknown id.
KeloApp* appById(MemorySeed& seed, std::string_view appId) {
    const auto found = std::ranges::find(seed.apps, appId, &KeloApp::id);
    return found == seed.apps.end() ? nullptr : &*found;
}

// A colour without an accent falls back to the default just as a missing one does.
std::string accentOf(const std::optional<std::string>& color) {
    if (color) {
        if (const auto found = appColorAccents().find(*color); found != appColorAccents().end()) return found->second;
    }
    return std::string(defaultAccent);
}

// The platform's public web address without a trailing "/": clone URLs hang below it.
std::string webOrigin() {
    std::string origin = KeloEnvironment::builtIn().webOrigin.text();
    while (origin.ends_with('/')) origin.pop_back();
    return origin;
}

} // namespace

DocDetail MemoryAppScaffold::ensureSiteDoc(MemoryState::Turn& turn, const KeloApp& app) {
    const std::string id = siteDocId(app.id);
    // Looking first makes the call repeatable: a second one returns the stored document with its
    // later edits and leaves history and versions alone.
    if (const auto index = MemoryPlacement::findById(turn.seed, id)) return turn.seed.docs[*index];

    const std::string& title = app.displayTitle();
    std::string text;
    if (const auto prepared = turn.seed.appSites.find(app.id); prepared != turn.seed.appSites.end()) {
        text = prepared->second;
    } else {
        text = SiteDocText::siteDocTemplate(title, app.description.value_or("A Halvorne app."), accentOf(app.color));
    }

    DocDetail doc;
    doc.id = id;
    doc.title = title;
    doc.content = text;
    doc.updatedAt = app.createdAt;
    doc.slug = app.slug + "-site";
    doc.scope = "workspace";
    // Inserting at the front shifts the other documents, so an index or reference into `docs`
    // taken earlier is stale from here on.
    turn.seed.docs.insert(turn.seed.docs.begin(), doc);
    // History already present for the id is kept; otherwise both tables start at version 1 with
    // the same title and text as the document.
    if (!turn.seed.docHistory.contains(id)) {
        turn.seed.docHistory[id] = {DocHistoryEntry{1, title, app.createdAt}};
        turn.seed.docVersions[id] = {{1, text}};
    }
    // The id goes to the stored app. When `app` is a copy it keeps its old value, so a caller that
    // needs the new one must read the app again.
    if (KeloApp* stored = appById(turn.seed, app.id); stored && !stored->webDocId) stored->webDocId = id;
    return doc;
}

std::optional<KeloApp> MemoryAppScaffold::provisionRepo(MemoryState::Turn& turn, std::string_view appId,
                                                        const std::string& siteText) {
    KeloApp* app = appById(turn.seed, appId);
    if (!app) return std::nullopt;
    app->repoProvisioned = true;
    app->cloneUrl = webOrigin() + "/code/" + app->name + ".git";
    auto code = turn.seed.appCode.find(app->id);
    if (code == turn.seed.appCode.end())
        code = turn.seed.appCode.emplace(app->id, std::map<std::string, std::string>{{"README.md", "# " + app->name + "\n"}})
                   .first;
    // Only this file is replaced; other files of an app that already has code stay as they are.
    code->second.insert_or_assign("site/index.kelo", siteText);
    return *app;
}

std::optional<KeloApp> MemoryAppScaffold::setAppIdentity(MemoryState::Turn& turn, std::string_view appId,
                                                         const std::optional<std::string>& icon,
                                                         const std::optional<std::string>& color,
                                                         const std::optional<std::string>& displayName) {
    KeloApp* app = appById(turn.seed, appId);
    if (!app) return std::nullopt;
    if (icon) app->icon = icon;
    if (color) app->color = color;
    if (displayName) app->displayName = displayName;
    return *app;
}

std::optional<std::string> MemoryAppScaffold::rowStyle(const MemorySeed& seed, std::string_view appId) {
    const auto row = seed.appStyleRows.find(std::string(appId));
    if (row == seed.appStyleRows.end()) return std::nullopt;
    return row->second.style;
}

void MemoryAppScaffold::setAppStyleRow(MemorySeed& seed, std::string_view appId,
                                       const std::optional<std::string>& style,
                                       const std::optional<std::string>& palette) {
    const std::string id(appId);
    // Without a row, a palette "ocean" alone stores {"kelo", "ocean"}; a style given later
    // replaces the first value and keeps "ocean".
    MemorySeed::StyleRow row{std::string(defaultStyle), std::string(defaultStyle)};
    if (const auto old = seed.appStyleRows.find(id); old != seed.appStyleRows.end()) row = old->second;
    if (style) row.style = *style;
    if (palette) row.palette = *palette;
    seed.appStyleRows.insert_or_assign(id, std::move(row));
}

} // namespace KeloAPIKit
