/*
 * Searches the in-memory records by plain substring, comparing lowercased text on both sides. The
 * types choose which record kinds are walked, and a shared Scan tests each record's fields and
 * collects the hits. The walk happens in a single turn of the state; the limit is applied
 * afterwards, to the finished list.
 */
#include "platform/memory/MemorySearchService.hpp"

#include "platform/memory/SearchTypes.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <initializer_list>

namespace KeloAPIKit {

namespace {

// Holds references only, so the needle and the hit list must outlive it. The needle has to be
// lowercased already, since add lowercases just the fields.
struct Scan {
    const std::string& needle;
    std::vector<SearchHit>& hits;

    // One hit when any of the fields holds the query.
    void add(SearchHit::Kind kind, std::initializer_list<std::string_view> fields, std::string id, std::string title,
             std::string detail) {
        // Fields are tested one by one, so a query cannot match across the end of a title and the
        // start of the content.
        const bool matches = std::ranges::any_of(fields, [&](std::string_view field) {
            return Support::Text::lowercased(field).find(needle) != std::string::npos;
        });
        if (matches) hits.push_back(SearchHit{kind, std::move(id), std::move(title), std::move(detail)});
    }
};

} // namespace

MemorySearchService::MemorySearchService(std::shared_ptr<MemoryState> state,
                                         std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

std::vector<SearchHit> MemorySearchService::search(const std::string& query, const std::optional<std::string>& types,
                                                   const std::optional<std::int64_t>& limit, std::stop_token) {
    gate_.check();
    // Parsed ahead of the empty-query test, so an unreadable type list is refused even when the
    // query is empty.
    const std::set<SearchHit::Kind> kinds =
        parseSearchTypes(types ? std::optional<std::string_view>(*types) : std::nullopt);
    const std::string needle = Support::Text::lowercased(query);
    // An empty needle is found in any text, so without this return an empty query would match
    // every record walked.
    if (needle.empty()) return {};
    // Takes a turn although it only reads, because uploaded files are in the runtime part and not
    // in the seed.
    std::vector<SearchHit> hits = state_->withTurn([&](const MemoryState::Turn& turn) {
        const MemorySeed& seed = turn.seed;
        std::vector<SearchHit> found;
        Scan scan{needle, found};
        using Kind = SearchHit::Kind;
        if (kinds.contains(Kind::doc)) {
            for (const DocDetail& doc : seed.docs) {
                // The match runs over the full content but the detail shows only its first 80
                // graphemes, so the query may not appear in it.
                scan.add(Kind::doc, {doc.title, doc.content}, doc.id, doc.title,
                         Support::Text::graphemePrefix(doc.content, 80));
            }
        }
        if (kinds.contains(Kind::task)) {
            for (const KeloTask& task : seed.tasks) scan.add(Kind::task, {task.name}, task.id, task.name, task.status.value_or(""));
        }
        if (kinds.contains(Kind::app)) {
            for (const KeloApp& app : seed.apps) {
                // The value_or strings are temporaries that last until this call ends; add may
                // read the views but must not keep them.
                scan.add(Kind::app,
                         {app.name, app.slug, app.displayName.value_or(""), app.description.value_or("")}, app.id,
                         app.displayName.value_or(app.name), app.description.value_or(""));
            }
        }
        if (kinds.contains(Kind::message)) {
            for (const Conversation& conversation : seed.conversations) {
                scan.add(Kind::message, {conversation.displayName, conversation.snippet.value_or("")},
                         conversation.id, conversation.displayName, conversation.snippet.value_or(""));
            }
        }
        // Uploaded files are found by the name they were uploaded under.
        if (kinds.contains(Kind::file)) {
            for (const StoredFile& file : turn.runtime.files) {
                const std::string name = file.originalFilename.value_or("");
                scan.add(Kind::file, {name}, file.id, name.empty() ? file.id : name, file.category);
            }
        }
        if (kinds.contains(Kind::device)) {
            for (const Device& device : seed.devices) scan.add(Kind::device, {device.name}, device.id, device.name, device.platform);
        }
        return found;
    });
    // The upper bound stops resize from padding the list with blank hits: 12 hits with limit 500
    // stay 12, 80 hits without a limit become 50, and a negative limit gives none.
    const std::int64_t kept = std::clamp<std::int64_t>(limit.value_or(50), 0, std::ssize(hits));
    hits.resize(static_cast<std::size_t>(kept));
    return hits;
}

} // namespace KeloAPIKit
