/*
 * Maps the HTTP routes for presentations, notifications, search, members and messages to their
 * services. addCollaborationRoutes registers the small groups itself and leaves presentations and
 * messages to a helper each. Handlers hold a shared pointer to their service, read their input
 * through Call and answer with a record, a file or a plain done(). Input of the wrong shape that
 * is checked here throws BadRequest before the service is called. httplib takes the first pattern
 * that matches, so the order of registration matters among the message routes.
 */
#include "tools/tessaly-platform/CollaborationRoutes.hpp"

#include "platform/account/MembersEnvelope.hpp"
#include "platform/collaboration/MessageAttachment.hpp"
#include "platform/collaboration/MessagingEnvelopes.hpp"
#include "platform/collaboration/SearchHit.hpp"

#include <string>
#include <vector>

namespace TessalyPlatform {
namespace {

// The chat sends its workspace on every call; the in-memory one has a single set of them.
std::string workspaceOf(const Call& call) { return call.query("workspace").value_or(""); }

// A missing key, or a body that is not an object, gives an empty list. A key that is present must
// hold an array of strings: null, a single string or ["a", 3] throws BadRequest, so a partly read
// list is never returned.
std::vector<std::string> textList(const Call& call, const char* key) {
    std::vector<std::string> texts;
    if (!call.body().is_object() || !call.body().contains(key)) return texts;
    const auto& list = call.body().at(key);
    if (!list.is_array()) throw BadRequest{};
    for (const auto& item : list) {
        if (!item.is_string()) throw BadRequest{};
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

void addPresentationRoutes(httplib::Server& server, const Serve& serve,
                           std::shared_ptr<KeloAPIKit::PresentationsService> presentations) {
    constexpr bool gated = true;
    server.Get("/api/presentations", serve(gated, [presentations](const Call& call) {
        // The cursor, filters and limit go straight to the service, which does the paging and
        // searching; no default is set here.
        return record(presentations->list(call.query("cursor"), call.query("folder_id"), call.query("q"),
                                          call.integerQuery("limit")));
    }));
    server.Post("/api/presentations", serve(gated, [presentations](const Call& call) {
        return record(presentations->create(call.text("title"), call.optionalText("content"),
                                            call.optionalText("folder_id")));
    }));
    server.Get(R"(/api/presentations/([^/]+))", serve(gated, [presentations](const Call& call) {
        return record(presentations->get(call.piece(1)));
    }));
    // Only what the body holds changes; a null "folder_id" takes the deck out of its folder.
    server.Put(R"(/api/presentations/([^/]+))", serve(gated, [presentations](const Call& call) {
        // The folder is read with nullableText, unlike the other two, because it has three cases
        // to tell apart: absent, null and a text.
        return record(presentations->update(call.piece(1), call.optionalText("title"), call.nullableText("folder_id"),
                                            call.optionalText("content")));
    }));
    server.Post(R"(/api/presentations/([^/]+)/important)", serve(gated, [presentations](const Call& call) {
        // The body names the wanted state instead of toggling it, so a repeated request asks for
        // the same result.
        return record(presentations->setImportant(call.piece(1), call.flag("important")));
    }));
}

void addMessageRoutes(httplib::Server& server, const Serve& serve, std::shared_ptr<KeloAPIKit::MessagesService> messages) {
    constexpr bool gated = true;
    server.Get("/api/messages", serve(gated, [messages](const Call& call) {
        return record(KeloAPIKit::ConversationsEnvelope{messages->conversations(workspaceOf(call), {})});
    }));
    server.Post("/api/messages", serve(gated, [messages](const Call& call) {
        // Presence is tested first so that a body without "channel" means false; once the key is
        // there, flag() reads it.
        bool channel = false;
        if (call.body().is_object() && call.body().contains("channel")) channel = call.flag("channel");
        return record(KeloAPIKit::ConversationCreatedEnvelope{
            messages->createConversation(workspaceOf(call), call.optionalText("recipient_id"), call.optionalText("name"),
                                         textList(call, "member_ids"), channel, {})});
    }));
    // Before the conversation routes, which would take "members" and "dm" for conversation ids.
    server.Get("/api/messages/members", serve(gated, [messages](const Call& call) {
        return record(
            KeloAPIKit::DirectoryEnvelope{messages->directory(call.query("q").value_or(""), workspaceOf(call), {})});
    }));
    // GET /api/messages/dm/members fits both this pattern and the participants one below. Being
    // registered first, this one takes it, with "members" as the id to find.
    server.Get(R"(/api/messages/dm/([^/]+))", serve(gated, [messages](const Call& call) {
        return record(KeloAPIKit::FindDMEnvelope{messages->findDirectMessage(call.piece(1), workspaceOf(call), {})});
    }));
    server.Get(R"(/api/messages/([^/]+))", serve(gated, [messages](const Call& call) {
        return record(KeloAPIKit::ThreadEnvelope{messages->thread(call.piece(1), workspaceOf(call), {})});
    }));
    server.Post(R"(/api/messages/([^/]+))", serve(gated, [messages](const Call& call) {
        // Sending answers with the same envelope as reading the conversation, so a client can
        // handle both replies alike.
        return record(
            KeloAPIKit::ThreadEnvelope{messages->send(call.piece(1), call.text("content"), workspaceOf(call), {})});
    }));
    server.Get(R"(/api/messages/([^/]+)/members)", serve(gated, [messages](const Call& call) {
        return record(KeloAPIKit::ParticipantsEnvelope{messages->participants(call.piece(1), workspaceOf(call), {})});
    }));
    server.Post(R"(/api/messages/([^/]+)/photo)", serve(gated, [messages](const Call& call) {
        // The file name and content type are the ones the client sent with the upload, passed on
        // unchanged.
        const auto& part = call.part("file");
        return record(messages->uploadPhoto(call.piece(1), part.filename, part.content_type, part.content,
                                            workspaceOf(call), {}));
    }));
    server.Get(R"(/api/images/([^/]+)/file)", serve(gated, [messages](const Call& call) {
        // The service looks attachments up by path, so the id is first turned into one with
        // imagePath. Alone among these routes, this one passes no workspace.
        return file({messages->attachment(KeloAPIKit::MessageAttachment::imagePath(call.piece(1)), {}), std::nullopt});
    }));
}

} // namespace

void addCollaborationRoutes(httplib::Server& server, const Serve& serve, CollaborationServices services) {
    constexpr bool gated = true;
    addPresentationRoutes(server, serve, services.presentations);

    // Copied into a local because a lambda cannot capture a member of `services` by its name; each
    // handler then holds its own share.
    const auto notifications = services.notifications;
    server.Get("/api/notifications", serve(gated, [notifications](const Call& call) {
        return record(notifications->list(call.integerQuery("limit")));
    }));
    // Cannot collide with the route below, which needs an id and then "/read" as a further piece.
    server.Post("/api/notifications/read-all", serve(gated, [notifications](const Call&) {
        // done() is reached after the service returns, so an exception from it is not answered as
        // a success.
        notifications->markAllRead();
        return done();
    }));
    server.Post(R"(/api/notifications/([^/]+)/read)", serve(gated, [notifications](const Call& call) {
        notifications->markRead(call.piece(1));
        return done();
    }));

    const auto search = services.search;
    server.Get("/api/search", serve(gated, [search](const Call& call) {
        const auto q = call.query("q");
        // A search needs "q", unlike the list of presentations, where it is one filter among
        // others. The types and the limit may be missing.
        if (!q) throw BadRequest{};
        return record(KeloAPIKit::SearchEnvelope{search->search(*q, call.query("types"), call.optionalIntegerQuery("limit"))});
    }));

    const auto members = services.members;
    server.Get("/api/members", serve(gated, [members](const Call&) {
        return record(KeloAPIKit::MembersEnvelope{members->list()});
    }));

    // The groups can be added in any order, since no pattern of one matches a path of another.
    addMessageRoutes(server, serve, services.messages);
}

} // namespace TessalyPlatform
