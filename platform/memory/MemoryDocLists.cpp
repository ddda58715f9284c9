/*
 * Picks and orders the seeded documents for the listings, the home and the search. A selection
 * walks `seed.docs` in stored order, keeps what passes its filters, sorts stably so that ties stay
 * in that order and, where it has a count, is cut after the sort. Rows then join in what the seed
 * and the runtime know beside the document: the folder's name and the open stamp. Search
 * lower-cases its text once and scans raw bytes before it turns to the full Unicode mapping. It
 * holds pointers into the seed while it sorts, so the seed must not change during a call.
 */
#include "platform/memory/MemoryDocLists.hpp"

#include "platform/documents/DocKind.hpp"
#include "platform/memory/MemoryFolderTree.hpp"
#include "platform/memory/MemoryPlacement.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"
#include "support/time/TimeText.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace KeloAPIKit {

namespace {

// A document never opened gets "", which compares lower than any stamp, so it ends up last when
// the latest opened come first.
std::string openedStamp(const MemoryState::Runtime& runtime, const std::string& id) {
    const auto found = runtime.docOpened.find(id);
    return found == runtime.docOpened.end() ? std::string() : found->second;
}

// Compares the stamps as text, which gives time order as long as they share one format and time
// zone. A document without a stamp counts as "" and goes last.
void newestFirst(std::vector<DocDetail>& docs) {
    std::ranges::stable_sort(docs, [](const DocDetail& left, const DocDetail& right) {
        return left.updatedAt.value_or("") > right.updatedAt.value_or("");
    });
}

std::vector<DocSummary> summaryRows(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                             const std::vector<DocDetail>& docs) {
    std::vector<DocSummary> listed;
    listed.reserve(docs.size());
    for (const DocDetail& doc : docs) listed.push_back(MemoryDocLists::row(seed, runtime, doc));
    return listed;
}

// Leaves bytes from 0x80 up alone, so the parts of a multi-byte UTF-8 character are not altered.
char foldedASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Eight bytes at a time: documents are long and nearly always ASCII.
bool isASCII(std::string_view text) {
    std::size_t at = 0;
    // Collects the bits of every byte; a single top bit set anywhere survives to the final mask. A
    // text of 19 bytes goes in as two words and three single bytes, which land in the lowest byte
    // of the word.
    std::uint64_t high = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, since the address need not be aligned
        // for a 64-bit load.
        std::memcpy(&word, text.data() + at, 8);
        high |= word;
    }
    for (; at < text.size(); ++at) high |= static_cast<unsigned char>(text[at]);
    return (high & 0x8080808080808080ULL) == 0;
}

// The search text, lower-cased once, with a Horspool skip table over both letter cases for
// looking for its ASCII form.
class Needle {
public:
    explicit Needle(std::string lowered) : text_(std::move(lowered)), ascii_(isASCII(text_)) {
        skip_.fill(std::max<std::size_t>(text_.size(), 1));
        // The last byte is left out, as its distance of 0 would stall the search. Later places
        // overwrite earlier ones, so the shortest jump wins: in "abcab", a gets 1, c gets 2 and b
        // gets 3.
        for (std::size_t at = 0; at + 1 < text_.size(); ++at) {
            const std::size_t distance = text_.size() - 1 - at;
            const char c = text_[at];
            skip_[static_cast<unsigned char>(c)] = distance;
            // The table is looked up with the text's raw byte, so the capital needs the same jump.
            if (c >= 'a' && c <= 'z') skip_[static_cast<unsigned char>(c - 'a' + 'A')] = distance;
        }
    }

    // Whether `text`, lower-cased, holds the needle. ASCII bytes fold the same way in both, and
    // an ASCII byte in UTF-8 is always a character of its own, so an ASCII needle is first
    // looked for byte by byte; only text that holds other characters, whose lower-case forms
    // may be ASCII (the Kelvin sign), takes the full Unicode mapping when that finds nothing.
    bool foundIn(std::string_view text) const {
        if (ascii_) {
            if (foundFolded(text)) return true;
            if (isASCII(text)) return false;
        }
        return Support::Text::lowercased(text).find(text_) != std::string::npos;
    }

private:
    // Compares from the needle's last byte backwards and, on a mismatch, jumps by the text byte
    // under that last place. Looking for "note" in "My Notes", the first try meets "N" under the
    // "e" and jumps 3, and the second matches all four letters.
    bool foundFolded(std::string_view text) const {
        const std::size_t length = text_.size();
        if (length == 0) return true;
        for (std::size_t at = 0; at + length <= text.size();) {
            std::size_t back = length - 1;
            while (foldedASCII(text[at + back]) == text_[back]) {
                // Tested before the decrement, because `back` is unsigned and would wrap below 0.
                if (back == 0) return true;
                --back;
            }
            at += skip_[static_cast<unsigned char>(text[at + length - 1])];
        }
        return false;
    }

    // Must stay declared before `ascii_`, whose initialiser reads it.
    std::string text_;
    bool ascii_;
    std::array<std::size_t, 256> skip_{};
};

} // namespace

DocSummary MemoryDocLists::row(const MemorySeed& seed, const MemoryState::Runtime& runtime, const DocDetail& doc) {
    std::optional<std::string> folderName;
    if (doc.folderId) {
        if (const auto folder = MemoryPlacement::folder(seed, *doc.folderId)) folderName = folder->name;
    }
    std::optional<std::string> opened;
    if (const auto found = runtime.docOpened.find(doc.id); found != runtime.docOpened.end()) opened = found->second;
    return doc.summary(folderName, opened);
}

// The filters add up, and one that is not set lets everything through. The query's cursor and
// limit are not applied here.
std::vector<DocDetail> MemoryDocLists::queryDocs(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                                                 const DocListQuery& query) {
    const bool typeGiven = query.docType && !query.docType->empty();
    std::vector<DocDetail> selected;
    for (const DocDetail& doc : seed.docs) {
        const std::string docType = doc.docType.value_or("doc");
        if (query.folderID && !query.folderID->empty()) {
            // The unfiled id asks for documents without a folder. With any other id an unfiled
            // document drops out too, since an empty optional never equals a string.
            if (*query.folderID == DocListQuery::unfiledFolderID ? doc.folderId.has_value()
                                                                  : doc.folderId != *query.folderID) {
                continue;
            }
        }
        if (typeGiven && docType != *query.docType) continue;
        // Sites stay out of document listings unless asked for by type or kind.
        if (!typeGiven && query.kind != DocKind::site && docType == "website") continue;
        if (query.kind && doc.kind() != *query.kind) continue;
        if (query.important && doc.isImportant != *query.important) continue;
        // A document that names no creator counts as the user's.
        if (query.createdBy && !query.createdBy->empty() && doc.createdByKind.value_or("user") != *query.createdBy) {
            continue;
        }
        if (query.filed && doc.folderId.has_value() != *query.filed) continue;
        selected.push_back(doc);
    }
    switch (query.sort.value_or(DocListSort::updated)) {
    case DocListSort::updated:
        newestFirst(selected);
        break;
    case DocListSort::opened:
        std::ranges::stable_sort(selected, [&](const DocDetail& left, const DocDetail& right) {
            return openedStamp(runtime, left.id) > openedStamp(runtime, right.id);
        });
        break;
    case DocListSort::agentReads:
        break;
    }
    // Turns the finished list round, so ties flip as well and documents without a stamp, last
    // until now, come first.
    if (query.order == DocListOrder::oldest) std::ranges::reverse(selected);
    return selected;
}

// Either sign is enough: the agent created the document, or it lies in an agent folder, whoever
// wrote it.
bool MemoryDocLists::isAgentMaterial(const MemorySeed& seed, const DocDetail& doc) {
    if (doc.createdByKind == DocCreatedBy::agent) return true;
    return doc.folderId && MemoryFolderTree::isAgentFolder(*doc.folderId, seed.folders);
}

std::vector<DocSummary> MemoryDocLists::starredDocs(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                                                    bool includeAgent) {
    std::vector<DocDetail> starred;
    for (const DocDetail& doc : seed.docs) {
        if (doc.isImportant && (includeAgent || !isAgentMaterial(seed, doc))) starred.push_back(doc);
    }
    newestFirst(starred);
    return summaryRows(seed, runtime, starred);
}

std::vector<DocSummary> MemoryDocLists::recentDocs(const MemorySeed& seed, const MemoryState::Runtime& runtime,
                                                   std::size_t count, bool includeAgent) {
    std::vector<DocDetail> recent;
    for (const DocDetail& doc : seed.docs) {
        if (includeAgent || !isAgentMaterial(seed, doc)) recent.push_back(doc);
    }
    newestFirst(recent);
    // The size check matters: resizing to a larger count would append blank documents.
    if (recent.size() > count) recent.resize(count);
    return summaryRows(seed, runtime, recent);
}

// A week is 604,800 seconds, and any other window counts as 30 days, 2,592,000 seconds. The result
// is text because the search compares it with the stamps as text.
std::string MemoryDocLists::modifiedCutoff(DocModifiedWindow window, std::chrono::system_clock::time_point now) {
    const std::chrono::seconds span{window == DocModifiedWindow::week ? 604'800 : 2'592'000};
    return Support::internetDateTime(now - span);
}

std::vector<DocSearchHit> MemoryDocLists::searchDocs(const MemorySeed& seed, const DocSearchQuery& query,
                                                     std::chrono::system_clock::time_point now) {
    // An empty text would match every title; the documents service refuses such a query before it
    // gets here.
    const std::string needle = Support::Text::lowercased(Support::UnicodeSpace::trimmed(query.q));
    const std::optional<std::string> cutoff =
        query.modified ? std::optional(modifiedCutoff(*query.modified, now)) : std::nullopt;
    // Clamped while still signed, as a negative limit would turn into a huge size: -5 becomes 1
    // and 200 becomes 50.
    const auto limit = static_cast<std::size_t>(std::clamp<std::int64_t>(query.limit, 1, 50));

    struct Match {
        const DocDetail* doc;
        bool inTitle;
    };
    std::vector<Match> matches;
    const Needle searched(needle);
    for (const DocDetail& doc : seed.docs) {
        // The content is searched only when the title does not match, and this flag later sets
        // both rank and score.
        const bool inTitle = searched.foundIn(doc.title);
        if (!inTitle && !searched.foundIn(doc.content)) continue;
        if (query.kind && doc.kind() != *query.kind) continue;
        if (query.folderID && !query.folderID->empty() && doc.folderId != *query.folderID) continue;
        // A stamp equal to the cutoff is kept, while a document without one drops out as soon as a
        // window is set.
        if (cutoff && (!doc.updatedAt || *doc.updatedAt < *cutoff)) continue;
        if (query.starred && !doc.isImportant) continue;
        matches.push_back({&doc, inTitle});
    }
    std::ranges::stable_sort(matches, [](const Match& left, const Match& right) {
        if (left.inTitle != right.inTitle) return left.inTitle;
        return left.doc->updatedAt.value_or("") > right.doc->updatedAt.value_or("");
    });
    if (matches.size() > limit) matches.resize(limit);

    std::vector<DocSearchHit> hits;
    hits.reserve(matches.size());
    for (const auto& [doc, inTitle] : matches) {
        std::optional<std::string> folderName;
        if (doc->folderId) {
            if (const auto folder = MemoryPlacement::folder(seed, *doc->folderId)) folderName = folder->name;
        }
        // The snippet is the start of the content, not the place of the match, and is cut between
        // whole characters as a reader sees them.
        DocSearchHit hit{.id = doc->id,
                         .title = doc->title,
                         .slug = doc->slug,
                         .snippet = Support::Text::graphemePrefix(doc->content, 400),
                         .score = inTitle ? 1.0 : 0.5,
                         .wireKind = std::string(rawValue(doc->kind())),
                         .folderId = doc->folderId,
                         .folderName = std::move(folderName),
                         .updatedAt = doc->updatedAt,
                         .isImportant = doc->isImportant};
        hits.push_back(std::move(hit));
    }
    return hits;
}

} // namespace KeloAPIKit
