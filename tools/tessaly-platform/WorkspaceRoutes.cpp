/*
 * Binds the folder and file routes to their services. Listings and created items go out as
 * records, and changes with nothing to report as done(). Uploads arrive as a multipart part
 * instead of JSON, and stored contents leave as raw bytes. The handlers hold shared_ptr copies, so
 * both services stay alive while the routes exist.
 */
#include "tools/tessaly-platform/WorkspaceRoutes.hpp"

#include "platform/documents/FolderCrumbs.hpp"
#include "platform/documents/StoredFile.hpp"

namespace TessalyPlatform {

void addWorkspaceRoutes(httplib::Server& server, const Serve& serve, WorkspaceServices services) {
    constexpr bool gated = true;
    const auto folders = services.folders;
    const auto files = services.files;

    server.Get("/api/docs/folders", serve(gated, [folders](const Call&) {
        return record(KeloAPIKit::FoldersEnvelope{folders->list()});
    }));
    server.Post("/api/docs/folders", serve(gated, [folders](const Call& call) {
        // Only the new folder's id is answered. A parent_id that is absent or null reaches the
        // service as nullopt.
        return record(KeloAPIKit::FolderCreated{folders->create(call.text("name"), call.optionalText("parent_id")).id});
    }));
    server.Get("/api/docs/folders/suggested", serve(gated, [folders](const Call& call) {
        // Only the exact text "true" turns this on; an absent item, "1" or "TRUE" compares
        // unequal.
        return record(KeloAPIKit::FoldersEnvelope{folders->suggested(call.query("include_agent") == "true")});
    }));
    server.Get(R"(/api/docs/folders/([^/]+)/crumbs)", serve(gated, [folders](const Call& call) {
        return record(folders->fetchCrumbs(call.piece(1)));
    }));
    // One route renames and moves: a body with "name" renames, one with "parent_id" (null for
    // the top level) moves.
    server.Patch(R"(/api/docs/folders/([^/]+))", serve(gated, [folders](const Call& call) {
        const std::string id = call.piece(1);
        // The name is looked at first, so a body with both members renames and does not move.
        if (const auto name = call.optionalText("name")) {
            folders->rename(id, *name);
        } else if (call.body().is_object() && call.body().contains("parent_id")) {
            folders->move(id, call.optionalText("parent_id"));
        } else {
            throw BadRequest{};
        }
        return done();
    }));
    server.Delete(R"(/api/docs/folders/([^/]+))", serve(gated, [folders](const Call& call) {
        folders->remove(call.piece(1));
        return record(KeloAPIKit::FolderDeleted{true});
    }));

    server.Get("/api/files", serve(gated, [files](const Call&) {
        return record(KeloAPIKit::FilesEnvelope{files->list()});
    }));
    server.Post("/api/files", serve(gated, [files](const Call& call) {
        // A reference into the request, which outlives the upload call. Name and type are passed
        // on as the client stated them.
        const auto& part = call.part("file");
        return record(files->upload(part.filename, part.content_type, part.content));
    }));
    server.Delete(R"(/api/files/([^/]+))", serve(gated, [files](const Call& call) {
        files->remove(call.piece(1));
        return done();
    }));
    // A stored file at the public path its record names, byte for byte as it was uploaded, so a
    // client can check what arrived.
    server.Get(R"(/files/([^/]+)/file)", serve(gated, [files](const Call& call) {
        Reply reply(200, files->contents(call.piece(1)));
        // Replaces the reply's JSON default, since the stored bytes can be of any kind.
        reply.contentType = "application/octet-stream";
        return reply;
    }));
}

} // namespace TessalyPlatform
