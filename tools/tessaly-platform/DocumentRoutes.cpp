/*
 * Maps the document paths onto DocsService calls. Handlers take the document id from the path,
 * filters from the query and contents from the body, then wrap the service's result as a record, a
 * file or a bare acknowledgement. Query text that does not fit its enumeration or flag raises
 * BadRequest before the service is called. Registration order matters, because cpp-httplib runs
 * the first handler whose pattern matches the path.
 */
#include "tools/tessaly-platform/DocumentRoutes.hpp"

#include "platform/documents/DocHistory.hpp"
#include "platform/documents/DocPage.hpp"

#include <string_view>

namespace TessalyPlatform {
namespace {

using KeloAPIKit::DocListQuery;
using KeloAPIKit::DocSearchQuery;

// A query item naming a case of a raw-valued enumeration; BadRequest for any other text.
template <class E> std::optional<E> rawQuery(const Call& call, const char* name) {
    const auto text = call.query(name);
    // An absent item is no error: nullopt leaves the filter unset, which differs from a text that
    // names no case.
    if (!text) return std::nullopt;
    if (const auto value = KeloAPIKit::fromRaw<E>(*text)) return value;
    throw BadRequest{};
}

// Reads a flag with three outcomes: nullopt when absent, the value for exactly "true" or "false",
// and BadRequest otherwise, so "1" and "True" are refused.
std::optional<bool> flagQuery(const Call& call, const char* name) {
    const auto text = call.query(name);
    if (!text) return std::nullopt;
    if (*text == "true") return true;
    if (*text == "false") return false;
    throw BadRequest{};
}

// Builds the listing's filters. Absent items stay nullopt, so "filed=false" and no "filed" at all
// reach the service as different queries.
DocListQuery listQuery(const Call& call) {
    DocListQuery query;
    query.cursor = call.query("cursor");
    query.docType = call.query("doc_type");
    query.folderID = call.query("folder_id");
    query.limit = call.integerQuery("limit");
    query.sort = rawQuery<KeloAPIKit::DocListSort>(call, "sort");
    query.order = rawQuery<KeloAPIKit::DocListOrder>(call, "order");
    query.important = flagQuery(call, "important");
    query.createdBy = call.query("created_by");
    query.filed = flagQuery(call, "filed");
    query.kind = rawQuery<KeloAPIKit::DocKind>(call, "kind");
    query.archived = flagQuery(call, "archived");
    return query;
}

// Builds the search from its own set of items; listing filters such as "archived" or "cursor" are
// not read here and have no effect on a search.
DocSearchQuery searchQuery(const Call& call) {
    DocSearchQuery query;
    query.q = call.query("q").value_or("");
    query.kind = rawQuery<KeloAPIKit::DocKind>(call, "kind");
    query.folderID = call.query("folder_id");
    query.modified = rawQuery<KeloAPIKit::DocModifiedWindow>(call, "modified");
    // An absent "starred" becomes false here, whereas the listing's flags stay unset when absent.
    query.starred = flagQuery(call, "starred").value_or(false);
    query.limit = call.integerQuery("limit");
    return query;
}

} // namespace

void addDocumentRoutes(httplib::Server& server, const Serve& serve, std::shared_ptr<KeloAPIKit::DocsService> docs) {
    constexpr bool gated = true;
    // The group captures the document id as piece 1 and stops at a slash. The whole path has to
    // match, so "/api/docs/42/history" does not fall to the bare document route.
    constexpr std::string_view doc = "/api/docs/([^/]+)";
    const auto route = [doc](std::string_view suffix) { return std::string(doc) + std::string(suffix); };

    // One path lists, lists every workspace and searches: a search text makes it a search,
    // "scope=all" the listing of every workspace.
    server.Get("/api/docs", serve(gated, [docs](const Call& call) {
        // The search test comes first, so "?q=plan&scope=all" is a search and its scope is
        // ignored.
        if (call.query("q")) return record(docs->search(searchQuery(call)));
        if (call.query("scope") == "all") {
            return record(KeloAPIKit::AllWorkspacesDocsEnvelope{
                docs->listAllWorkspaces(call.integerQuery("limit"))});
        }
        return record(docs->query(listQuery(call)));
    }));
    server.Post("/api/docs", serve(gated, [docs](const Call& call) {
        const auto folder = call.optionalText("folder_id");
        const auto docType = call.optionalText("doc_type");
        // Either a folder or a type is enough to take the longer call, which receives the other
        // one as nullopt.
        if (!folder && !docType) return record(docs->create(call.text("title"), call.text("content")));
        return record(docs->createInFolder(call.text("title"), call.text("content"), folder, docType));
    }));
    // Has to be registered before the bare document pattern, which would otherwise match this path
    // with "home" as the id.
    server.Get("/api/docs/home", serve(gated, [docs](const Call& call) {
        // Unlike the flags read by flagQuery, any text other than "true" counts as false here and
        // is not refused.
        return record(docs->home(call.query("include_agent") == "true"));
    }));

    server.Get(route(""), serve(gated, [docs](const Call& call) { return record(docs->get(call.piece(1))); }));
    // One path updates and files: a body with "folder_id" (null for no folder) moves the
    // document, any other changes its title and content.
    server.Put(route(""), serve(gated, [docs](const Call& call) {
        // The outer optional tells whether the member was sent, the inner one holds the folder or
        // null. A body with both "folder_id" and "title" only moves the document; the title is not
        // applied.
        if (const auto folder = call.nullableText("folder_id")) return record(docs->moveToFolder(call.piece(1), *folder));
        return record(docs->update(call.piece(1), call.optionalText("title"), call.optionalText("content")));
    }));
    server.Post(route("/archive"), serve(gated, [docs](const Call& call) {
        // The acknowledgement is reached only if the service returns. A KeloError it throws passes
        // through to the serve wrapper, which makes the refusal.
        docs->archive(call.piece(1));
        return done();
    }));
    server.Post(route("/trash"), serve(gated, [docs](const Call& call) {
        docs->trash(call.piece(1));
        return done();
    }));
    server.Post(route("/untrash"), serve(gated, [docs](const Call& call) {
        docs->untrash(call.piece(1));
        return done();
    }));
    server.Get(route("/download"), serve(gated, [docs](const Call& call) { return file(docs->download(call.piece(1))); }));
    server.Get(route("/export"), serve(gated, [docs](const Call& call) { return file(docs->exportDoc(call.piece(1))); }));
    server.Get(route("/history"), serve(gated, [docs](const Call& call) {
        return record(KeloAPIKit::DocHistoryEnvelope{docs->history(call.piece(1))});
    }));
    server.Get(route("/diff"), serve(gated, [docs](const Call& call) {
        return record(docs->diff(call.piece(1), call.integerQuery("from"), call.integerQuery("to")));
    }));
    server.Post(route("/share"), serve(gated, [docs](const Call& call) {
        return record(docs->share(call.piece(1), call.text("scope")));
    }));
    server.Post(route("/move"), serve(gated, [docs](const Call& call) {
        docs->moveToWorkspace(call.piece(1), call.text("team_id"));
        return done();
    }));
    server.Post(route("/copy"), serve(gated, [docs](const Call& call) {
        return record(docs->copyToWorkspace(call.piece(1), call.text("team_id")));
    }));
    server.Get(route("/versions"), serve(gated, [docs](const Call& call) { return record(docs->versions(call.piece(1))); }));
    // The suffix adds a second group: "/api/docs/abc/versions/3" gives "abc" as piece 1 and the
    // number 3 as piece 2.
    server.Get(route("/versions/([^/]+)"), serve(gated, [docs](const Call& call) {
        return record(docs->version(call.piece(1), call.integerPiece(2)));
    }));
    server.Post(route("/versions/([^/]+)/restore"), serve(gated, [docs](const Call& call) {
        return record(docs->restoreVersion(call.piece(1), call.integerPiece(2)));
    }));
    server.Post(route("/important"), serve(gated, [docs](const Call& call) {
        return record(docs->setImportant(call.piece(1), call.flag("important")));
    }));
    server.Get(route("/blocks"), serve(gated, [docs](const Call& call) { return record(docs->blocks(call.piece(1))); }));
    // The block's id travels in the body beside the edit's own fields.
    server.Post(route("/blocks/edit"), serve(gated, [docs](const Call& call) {
        // The same body is read twice, once as the edit record and once for the block's id. A body
        // the coder cannot read raises CodingError, which the serve wrapper answers with 400.
        const auto edit = Support::RecordCoder::read<KeloAPIKit::DocBlockEdit>(call.body(), KeloAPIKit::platformCoding);
        return record(docs->editBlock(call.piece(1), call.text("id"), edit));
    }));
}

} // namespace TessalyPlatform
