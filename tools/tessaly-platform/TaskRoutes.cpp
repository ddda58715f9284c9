/*
 * Binds the task board's paths to TasksService. Reads and the create and update routes answer with
 * a record, some inside an envelope; the routes that set one field, assign or comment answer with
 * done(). Required members are read with text(), which throws BadRequest before the service is
 * called, and optional ones pass through as nullopt. Handlers share ownership of the service, so
 * it lives as long as they do.
 */
#include "tools/tessaly-platform/TaskRoutes.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace TessalyPlatform {
namespace {

// Tells an absent number from a bad one: without "page" the service receives nullopt, "page=2"
// gives 2, and "page=two" or "page=" is refused.
std::optional<std::int64_t> numberQuery(const Call& call, const char* name) {
    const auto text = call.query(name);
    if (!text) return std::nullopt;
    return wholeNumber(*text);
}

} // namespace

void addTaskRoutes(httplib::Server& server, const Serve& serve,
                   std::shared_ptr<KeloAPIKit::TasksService> tasks) {
    constexpr bool gated = true;

    server.Get("/api/tasks", serve(gated, [tasks](const Call& call) {
                   // The three words go to the service as they were sent; only the two numbers are
                   // checked here.
                   return record(tasks->list(call.query("assignee"), call.query("status"), call.query("view"),
                                             numberQuery(call, "page"), numberQuery(call, "page_size"), {}));
               }));
    server.Post("/api/tasks", serve(gated, [tasks](const Call& call) {
                    // Only the name is required. A description, priority or type that is not a
                    // text counts as absent and does not fail the request.
                    return record(KeloAPIKit::TaskCreatedEnvelope{
                        tasks->create(call.text("name"), call.optionalText("description"),
                                      call.optionalText("priority"), call.optionalText("task_type"), {})});
                }));
    // The id pattern takes a single path segment, so /api/tasks/7/runs does not match here and the
    // longer routes can be added later.
    server.Get(R"(/api/tasks/([^/]+))",
               serve(gated, [tasks](const Call& call) { return record(tasks->get(call.piece(1), {})); }));
    // An assignee, the empty text included, reassigns; a body without one changes nothing.
    server.Put(R"(/api/tasks/([^/]+))", serve(gated, [tasks](const Call& call) {
                   // A null assignee reads the same as an absent one, because optionalText answers
                   // nullopt for both.
                   return record(tasks->update(call.piece(1), call.optionalText("assignee"), {}));
               }));
    server.Put(R"(/api/tasks/([^/]+)/status)", serve(gated, [tasks](const Call& call) {
                   // The status is required, unlike the assignee above: a body without it is
                   // refused and the task stays as it was.
                   tasks->setStatus(call.piece(1), call.text("status"), {});
                   return done();
               }));
    server.Put(R"(/api/tasks/([^/]+)/priority)", serve(gated, [tasks](const Call& call) {
                   tasks->setPriority(call.piece(1), call.text("priority"), {});
                   return done();
               }));
    server.Post(R"(/api/tasks/([^/]+)/assign)", serve(gated, [tasks](const Call& call) {
                    // Spelled out: an empty brace would pick the overload that checks the assignee's kind.
                    tasks->assign(call.piece(1), call.text("assignee"), std::stop_token());
                    return done();
                }));
    // Added one at a time on the singular path, listed on the plural one.
    server.Post(R"(/api/tasks/([^/]+)/comment)", serve(gated, [tasks](const Call& call) {
                    tasks->addComment(call.piece(1), call.text("body"), {});
                    return done();
                }));
    server.Get(R"(/api/tasks/([^/]+)/comments)", serve(gated, [tasks](const Call& call) {
                   // The envelope puts the list under a member of an object, as the runs route
                   // below does.
                   return record(KeloAPIKit::TaskCommentsEnvelope{tasks->comments(call.piece(1), {})});
               }));
    server.Get(R"(/api/tasks/([^/]+)/runs)", serve(gated, [tasks](const Call& call) {
                   return record(KeloAPIKit::TaskRunsEnvelope{tasks->runs(call.piece(1), {})});
               }));
}

} // namespace TessalyPlatform
