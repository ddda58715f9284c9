/*
 * Serves slide decks straight from the seed inside the shared state. Reads go through withSeed and
 * hand back copies; list takes its copy first, then sorts, filters and pages it outside the state.
 * Writes run in one withTurn, so the checks, the new record and its event belong to the same turn.
 * update and setImportant both end in change and differ only in which optional arguments they
 * fill. Each public call passes the gate before it touches the state.
 */
#include "platform/memory/MemoryPresentationsService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/BlockEdits.hpp"
#include "platform/memory/MemoryPaging.hpp"
#include "platform/memory/MemoryPlacement.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>

namespace KeloAPIKit {

namespace {

// Scans from the front and stops at the first deck whose id or slug equals the key, so of two
// decks sharing a slug the one nearer the front is found. The position holds only inside the same
// withSeed or withTurn call, since create inserts at the front and shifts the others.
std::optional<std::size_t> indexOf(const MemorySeed& seed, std::string_view key) {
    const auto found = std::ranges::find_if(seed.presentations, [&](const PresentationDetail& presentation) {
        return presentation.id == key || presentation.slug == key;
    });
    if (found == seed.presentations.end()) return std::nullopt;
    return static_cast<std::size_t>(found - seed.presentations.begin());
}

} // namespace

MemoryPresentationsService::MemoryPresentationsService(std::shared_ptr<MemoryState> state,
                                                       std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

PresentationPage MemoryPresentationsService::list(const std::optional<std::string>& cursor,
                                                  const std::optional<std::string>& folderId,
                                                  const std::optional<std::string>& query, std::int64_t limit,
                                                  std::stop_token) {
    gate_.check();
    std::vector<PresentationDetail> listed =
        state_->withSeed([](const MemorySeed& seed) { return seed.presentations; });
    // Stable, so decks with equal stamps keep their stored order; create puts new decks in front,
    // which leaves the later made one first.
    std::ranges::stable_sort(listed, std::greater<>(), &PresentationDetail::updatedAt);
    if (folderId && !folderId->empty()) {
        std::erase_if(listed, [&](const PresentationDetail& presentation) {
            // Comparing an optional with an id also drops decks that have no folder, because an
            // empty optional differs from any string.
            return *folderId == "unfiled" ? presentation.folderId.has_value() : presentation.folderId != *folderId;
        });
    }
    // A query of nothing but spaces trims down to an empty needle and filters nothing, as if none
    // had been given.
    const std::string needle = query ? Support::Text::lowercased(Support::UnicodeSpace::trimmed(*query)) : "";
    if (!needle.empty()) {
        std::erase_if(listed, [&](const PresentationDetail& presentation) {
            return Support::Text::lowercased(presentation.title).find(needle) == std::string::npos &&
                   Support::Text::lowercased(presentation.content).find(needle) == std::string::npos;
        });
    }
    // Worked out after both filters, so the cursor is an offset into the matching decks and total
    // counts the matches, not the whole workspace.
    const MemoryPaging paging = MemoryPaging::of(cursor, limit, listed.size());
    PresentationPage page;
    for (std::size_t at = paging.start; at < paging.end; ++at) page.presentations.push_back(listed[at].summary());
    page.total = static_cast<std::int64_t>(listed.size());
    page.hasMore = paging.hasMore();
    page.nextCursor = paging.nextCursor();
    return page;
}

PresentationDetail MemoryPresentationsService::get(const std::string& key, std::stop_token) {
    gate_.check();
    return state_->withSeed([&](const MemorySeed& seed) {
        const auto index = indexOf(seed, key);
        if (!index) throw KeloError::rejected(404, "not_found");
        return seed.presentations[*index];
    });
}

PresentationDetail MemoryPresentationsService::create(const std::string& title,
                                                      const std::optional<std::string>& content,
                                                      const std::optional<std::string>& folderId, std::stop_token) {
    gate_.check();
    // Runs before the turn opens, so a title refused here takes no id and adds no deck.
    const std::string trimmed = *PresentationDetail::checkedTitle(title, content);
    return state_->withTurn([&](MemoryState::Turn& turn) {
        // Settled before nextId and the insert: if the folder is refused, no deck id is used up
        // and nothing is listed.
        const std::string folder = MemoryPlacement::resolveNewDocFolder(turn, folderId);
        PresentationDetail made;
        made.slug = MemoryPlacement::slugOf(trimmed);
        made.id = turn.nextId("p");
        made.title = trimmed;
        // Only a missing content brings in the template; an empty string given by the caller is
        // stored as it is. The slide count below is taken from whichever text was chosen.
        made.content = content.value_or("---\ntype: presentation\n---\n::deck\n::slide[id=cover]\n# " + trimmed +
                                        "\n::\n::\n");
        made.theme = "kelo-pitch";
        made.aspect = "16:9";
        made.status = "draft";
        made.slideCount = static_cast<std::int64_t>(slideCount(made.content));
        made.updatedAt = MemoryPlacement::isoNow(turn);
        // Copied rather than read from the clock again, so a new deck has equal stamps.
        made.createdAt = made.updatedAt;
        // Both addresses derive from the slug: "q3-plan" gives "/presentations/q3-plan" and
        // "/presentations/q3-plan/present".
        made.url = "/presentations/" + made.slug;
        made.presentUrl = made.url + "/present";
        made.folderId = folder;
        made.createdByKind = "user";
        turn.seed.presentations.insert(turn.seed.presentations.begin(), made);
        MemoryPlacement::touchFolder(turn, made.folderId);
        turn.emitEvent("presentation.created", "presentation", made.id, MemoryPlacement::userId(turn.seed),
                       JSONValue::object({{"title", made.title},
                                          {"folder_id", MemoryPlacement::textOrNull(made.folderId)},
                                          {"actor_kind", "user"}}));
        return made;
    });
}

PresentationDetail MemoryPresentationsService::update(const std::string& key, const std::optional<std::string>& title,
                                                      const FolderChange& folder,
                                                      const std::optional<std::string>& content, std::stop_token) {
    gate_.check();
    // checkedTitle is evaluated before change is entered, so its check is over before the turn
    // begins and comes ahead of "not_found".
    return change(key, PresentationDetail::checkedTitle(title, content), folder, content, std::nullopt);
}

PresentationImportant MemoryPresentationsService::setImportant(const std::string& key, bool important,
                                                               std::stop_token) {
    gate_.check();
    // Only the star is passed, yet change stamps the update time all the same, and list sorts by
    // that stamp.
    const PresentationDetail stored = change(key, std::nullopt, std::nullopt, std::nullopt, important);
    // Answers with the stored id, as the key may have been a slug.
    return PresentationImportant{true, stored.id, stored.isImportant};
}

PresentationDetail MemoryPresentationsService::change(const std::string& key, const std::optional<std::string>& title,
                                                      const FolderChange& folder,
                                                      const std::optional<std::string>& content,
                                                      std::optional<bool> important) {
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const auto index = indexOf(turn.seed, key);
        if (!index) throw KeloError::rejected(404, "not_found");
        // Only an id to file under has to exist; unfiling (a set change holding nullopt) passes.
        // An unknown deck is refused first, so a wrong key together with a wrong folder gives 404,
        // not 400.
        if (folder && *folder && !MemoryPlacement::folder(turn.seed, **folder)) {
            throw KeloError::rejected(400, "unknown_folder");
        }
        PresentationDetail::Update update;
        update.title = title;
        update.content = content;
        // The count has to follow the text, so it is recomputed exactly when new content comes in.
        if (content) update.slideCount = static_cast<std::int64_t>(slideCount(*content));
        update.updatedAt = MemoryPlacement::isoNow(turn);
        // Assigned only when a change was asked for, which keeps "unfile" (nullopt inside) apart
        // from "leave the folder alone".
        if (folder) update.folderId = *folder;
        update.isImportant = important;
        update.createdByKind = std::optional<std::string>("user");
        PresentationDetail& stored = turn.seed.presentations[*index];
        // The new record replaces the old one in its slot, so the stored order does not change.
        stored = stored.updated(update);
        if (folder && *folder) MemoryPlacement::touchFolder(turn, *folder);
        JSONValue::Object hint{{"title", JSONValue(stored.title)}, {"folder_id", MemoryPlacement::textOrNull(stored.folderId)}};
        // The hint names the star only when the call set it, so an ordinary update does not carry
        // the key.
        if (important) hint.emplace("is_important", JSONValue(*important));
        turn.emitEvent("presentation.updated", "presentation", stored.id, MemoryPlacement::userId(turn.seed),
                       JSONValue(std::move(hint)));
        return stored;
    });
}

} // namespace KeloAPIKit
