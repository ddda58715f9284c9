/*
 * Serves an in-memory back end over HTTP or HTTPS on 127.0.0.1. The constructor binds the port,
 * builds the back end on the resulting address and registers the routes; start() then begins
 * accepting calls. Most requests pass through one wrapper that checks the bearer token with the
 * ledger, runs the route and turns exceptions into refusals. A heartbeat thread regularly stops
 * and replaces a shared stop source, which wakes waiting streams so that they can write a beat or
 * notice shutdown. The mutex guards that source and the stopping flag.
 */
#include "tools/tessaly-platform/PlatformServer.hpp"

#include "tools/tessaly-platform/AgentRoutes.hpp"
#include "tools/tessaly-platform/CodeRoutes.hpp"
#include "tools/tessaly-platform/CollaborationRoutes.hpp"
#include "tools/tessaly-platform/DeviceRoutes.hpp"
#include "tools/tessaly-platform/DocumentRoutes.hpp"
#include "tools/tessaly-platform/PublishingRoutes.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"
#include "tools/tessaly-platform/TaskRoutes.hpp"
#include "tools/tessaly-platform/WorkspaceRoutes.hpp"

#include "platform/account/PasskeyAssertionPayload.hpp"
#include "platform/account/PasskeyAttestationPayload.hpp"
#include "platform/account/SupportEnvelope.hpp"
#include "platform/account/WorkspacesEnvelope.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "platform/foundation/JSONValueCoding.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/publishing/SiteEnvelopes.hpp"
#include "support/coding/CodingError.hpp"
#include "support/coding/RecordCoder.hpp"


#include <atomic>
#include <charconv>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace TessalyPlatform {
namespace {

using KeloAPIKit::KeloError;
using Json = nlohmann::json;

// Streams hold a worker each for as long as they stay open, so the pool is larger than the
// handful of calls a client has in flight at once.
constexpr std::size_t serverThreads = 32;

// Translates a service error into a reply. A rejection keeps its own status and sentence, while
// the other kinds are reduced to fixed codes.
Reply fromError(const KeloError& error) {
    switch (error.kind()) {
    case KeloAPIKit::KeloErrorKind::rejected: return refusal(error.status(), error.text());
    case KeloAPIKit::KeloErrorKind::unauthorized: return refusal(401, "unauthorized");
    case KeloAPIKit::KeloErrorKind::http:
        // A service the back end leaves out answers as an unknown route.
        return refusal(error.status(), error.status() == 404 ? "not_found" : "http_error");
    // Kinds without a case above, fabric among them, end as a plain 500 and their text is not
    // sent. The device RPC route catches fabric errors itself for that reason.
    default: return refusal(500, "internal");
    }
}

// Matches the scheme exactly, capitals included, and needs at least one character after it:
// "Bearer abc" gives "abc", while "Bearer " and "bearer abc" give nullopt.
std::optional<std::string> bearerToken(const httplib::Request& request) {
    static constexpr std::string_view prefix = "Bearer ";
    const std::string header = request.get_header_value("Authorization");
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return header.substr(prefix.size());
}

// The whole text has to be a number that fits 64 bits: "42" gives 42, while "", "42x", "+42" and
// an overflowing value give nullopt.
std::optional<std::int64_t> integer(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Json encode(const KeloAPIKit::JSONValue& value) { return Support::ValueCoding<KeloAPIKit::JSONValue>::write(value); }

// One frame of the event stream in server-sent-event form: its name and its members as one
// data line.
std::string eventText(const KeloAPIKit::EventsFrame& frame) {
    using namespace KeloAPIKit;
    std::string name;
    Json data;
    if (const auto* hello = std::get_if<EventsHello>(&frame.value)) {
        name = "hello";
        data = {{"seq", hello->seq},
                {"workspace", hello->workspace},
                {"unread_count", hello->unreadCount},
                {"by_workspace", hello->byWorkspace},
                {"server_time", hello->serverTime}};
    } else if (const auto* change = std::get_if<EventsChange>(&frame.value)) {
        name = "change";
        data = {{"seq", change->seq},
                {"kind", change->kind},
                {"entity", change->entity},
                {"id", change->id},
                {"hint", encode(change->hint)}};
        // An absent actor is left out of the object and not sent as null; the notification's
        // record below is treated the same way.
        if (change->actor) data["actor"] = *change->actor;
    } else if (const auto* note = std::get_if<EventsNotification>(&frame.value)) {
        name = "notification";
        data = {{"seq", note->seq},
                {"kind", note->kind},
                {"id", note->id},
                {"unread_count", note->unreadCount},
                {"by_workspace", note->byWorkspace}};
        if (note->notification)
            data["notification"] = Support::RecordCoder::write(*note->notification, platformCoding);
    } else if (const auto* resync = std::get_if<EventsResync>(&frame.value)) {
        name = "resync";
        data = {{"reason", resync->reason}, {"seq", resync->seq}};
    } else {
        // A frame of another kind yields empty text, which the stream loop takes as nothing to
        // write.
        return {};
    }
    // dump() without an indent gives one line and escapes line breaks inside strings, so the
    // single data line holds the whole object. The blank line at the end closes the event.
    return "event: " + name + "\ndata: " + data.dump() + "\n\n";
}

// Answers the three outcomes of a sign-in. Tokens go out through the ledger; a second factor or a
// pending claim is also a 200, but carries a marker member in place of a token pair.
Reply loginAnswer(const KeloAPIKit::LoginOutcome& outcome, TokenLedger& ledger) {
    if (const auto* tokens = outcome.tokens()) return record(ledger.handOut(*tokens));
    if (const auto* mfa = outcome.mfa()) return {200, Json{{"mfa_required", true}, {"mfa_token", mfa->mfaToken}}.dump()};
    // With tokens and the second factor ruled out, the outcome is taken to be a claim, so the
    // pointer is used without a test. A new kind of outcome needs its own branch above.
    const auto* claim = outcome.claim();
    Json answer{{"must_claim", true}, {"redirect", claim->redirect}};
    if (claim->userId) answer["user_id"] = *claim->userId;
    return {200, answer.dump()};
}

} // namespace

// The ledger takes its clock from the member options_, since the parameter has been moved from by
// then. options_ therefore has to stay declared before ledger_, because members are initialised in
// declaration order.
PlatformServer::PlatformServer(ServerOptions options)
    : options_(std::move(options)), ledger_(std::make_shared<TokenLedger>(options_.now)) {
    if (options_.tlsCertificate && options_.tlsKey) {
        auto secure = std::make_unique<httplib::SSLServer>(options_.tlsCertificate->c_str(), options_.tlsKey->c_str());
        // An unreadable certificate or key shows up as an invalid server object, so it is checked
        // here to make construction fail before a port is bound.
        if (!secure->is_valid()) throw std::runtime_error("cannot read the TLS certificate or key");
        server_ = std::move(secure);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // The server takes ownership of the returned pool and deletes it, hence the bare new.
    server_->new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
    // Event frames and beats are small writes; without this they could be held back to be merged
    // with later ones.
    server_->set_tcp_nodelay(true);
    // cpp-httplib refuses a stated length past the limit (413) but reads a chunked body whole,
    // without one: only bodies that state their length are taken.
    server_->set_payload_max_length(options_.maxRequestBytes);
    server_->set_pre_routing_handler([](const httplib::Request& in, httplib::Response& out) {
        if (!in.has_header("Transfer-Encoding")) return httplib::Server::HandlerResponse::Unhandled;
        out.status = 411;
        // The refusal is sent before the body has been read, so the client is told not to reuse
        // this connection.
        out.set_header("Connection", "close");
        out.set_content(refusal(411, "length_required").body, "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Binding comes before the back end is built because baseURL() needs the real port. For port 0
    // the system picks a free one, and port_ keeps the number it picked.
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else if (server_->bind_to_port("127.0.0.1", options_.port)) {
        port_ = options_.port;
    }
    // bind_to_any_port reports failure as a negative number. A failed bind_to_port leaves port_ as
    // it was, so this test relies on its initial value being zero or less.
    if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
    // The state mints the pairs the ledger judges, so both read one clock: a pair minted after
    // the clock moved on must not be born expired. A client keeps ids and creation times past
    // this process: a restarted server must not hand them out again for other records.
    backend_ = std::make_unique<KeloAPIKit::MemoryBackend>(KeloAPIKit::MemorySeed::demo(), ledger_,
                                                           *KeloAPIKit::URL::parse(baseURL()), options_.now,
                                                           KeloAPIKit::MemoryState::Minting::server());
    // Comes last because the routes take references into *backend_ and ask it for its services
    // while they are registered.
    addRoutes();
}

// The threads use the server, the ledger and the back end, so they are joined here before any
// member is destroyed.
PlatformServer::~PlatformServer() { stop(); }

std::string PlatformServer::baseURL() const {
    return std::string(options_.tlsCertificate ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Starts the heartbeat and the listener, and returns once the server accepts calls or throws if
// listening ended first.
void PlatformServer::start() {
    heart_ = std::jthread([this](std::stop_token stop) { beat(stop); });
    // Shared with the listener thread, which may set it after this call has returned. Without it,
    // a listen that fails at once would leave the loop below waiting forever.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    listener_ = std::thread([this, ended] {
        server_->listen_after_bind();
        *ended = true;
    });
    // stop() does nothing to a loop that has not begun, so only a running server is handed back.
    while (!server_->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The threads stay with the object after this throw; stop(), which the destructor calls, joins
    // them.
    if (!server_->is_running()) throw std::runtime_error("cannot serve on 127.0.0.1:" + std::to_string(port_));
}

// Ends the streams, the heartbeat and the listener, in that order. A second call returns at once,
// even if the first is still joining on another thread.
void PlatformServer::stop() {
    {
        std::scoped_lock lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    // Once stopping_ is set, beat() no longer replaces the source, so this one is the last.
    // Streams waiting on it wake, and a later nextBeat() gives a token that is already stopped, so
    // no stream can go back to a long wait.
    beatSource_.request_stop();
    if (heart_.joinable()) {
        heart_.request_stop();
        heart_.join();
    }
    server_->stop();
    // Listening returns only after the pool's workers have finished, so this waits for open
    // streams to end. stop() must therefore not be called from a request handler, which would wait
    // for itself.
    if (listener_.joinable()) listener_.join();
}

// Streams ask this after a wait is broken off, to tell shutdown from an ordinary beat.
bool PlatformServer::stopping() const {
    std::scoped_lock lock(mutex_);
    return stopping_;
}

// The token belongs to the current beat only and stays stopped once that beat has passed. Callers
// have to fetch a new one for each wait, or the wait would end at once.
std::stop_token PlatformServer::nextBeat() {
    std::scoped_lock lock(mutex_);
    return beatSource_.get_token();
}

void PlatformServer::beat(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // The predicate never holds, so a stray wake-up goes back to waiting: the call ends when
        // the heartbeat interval has passed or a stop is requested. The lock is released while it
        // waits.
        beatChanged_.wait_for(lock, stop, options_.heartbeat, [] { return false; });
        if (stop.stop_requested() || stopping_) return;
        // The replacement goes in before the old source is stopped, so a stream woken by this beat
        // that asks for the next token gets one that is still running.
        std::stop_source due = std::exchange(beatSource_, std::stop_source());
        // The streams' waits wake through the source's callbacks, which run without our lock.
        lock.unlock();
        due.request_stop();
        lock.lock();
    }
}

void PlatformServer::addRoutes() {
    // Wraps a route as a server handler. The route is stored inside the handler, and the reply it
    // returns is copied into the response in one place, as are the refusals.
    const Serve serve = [this](bool authorised, Route route) -> httplib::Server::Handler {
        return [this, authorised, route = std::move(route)](const httplib::Request& in, httplib::Response& out) {
            Reply reply;
            const auto token = bearerToken(in);
            // The check comes before the route runs, so a refused request does not reach a
            // service. An open route runs whatever token is sent, even one the ledger does not
            // admit.
            if (authorised && !(token && ledger_->admits(*token))) {
                reply = refusal(401, "unauthorized");
            } else {
                try {
                    // The Call is built inside the try so that errors from reading the request
                    // become refusals too. Catches are tried in order, so the general one stays
                    // last; earlier, it would turn a refusal derived from std::exception into a
                    // 500.
                    reply = route(Call(in));
                } catch (const KeloError& error) {
                    reply = fromError(error);
                } catch (const BadRequest&) {
                    reply = refusal(400, "invalid_request");
                } catch (const Support::CodingError&) {
                    reply = refusal(400, "invalid_request");
                } catch (const std::exception&) {
                    reply = refusal(500, "internal");
                }
            }
            out.status = reply.status;
            if (reply.filename) out.set_header("Content-Disposition", "attachment; filename=\"" + *reply.filename + "\"");
            out.set_content(reply.body, reply.contentType);
        };
    };
    constexpr bool open = false;
    constexpr bool gated = true;
    auto& server = *server_;
    // Handlers capture this reference and not a shared pointer, so the back end has to stay in
    // place until the server has stopped.
    auto& backend = *backend_;

    // Sign-in and the session. The pairs the in-memory auth service mints stay inside: the
    // client gets random ones standing for them.
    const auto handOut = [this](const KeloAPIKit::KeloTokens& minted) { return record(ledger_->handOut(minted)); };
    server.Post("/api/auth/login-simple", serve(open, [this, &backend](const Call& call) {
        return loginAnswer(backend.auth()->login(call.text("email"), call.text("password")), *ledger_);
    }));
    // The in-memory sign-up signs anyone in to the demo account, whatever they send: served, it
    // would hand the demo data to any made-up name.
    server.Post("/api/auth/register-simple", serve(open, [](const Call&) { return refusal(403, "registration_closed"); }));
    // Open, because the caller holds the mfa_token from the login answer and has no access token
    // yet.
    server.Post("/api/auth/totp/verify", serve(open, [&backend, handOut](const Call& call) {
        return handOut(backend.auth()->verifyTOTP(call.text("mfa_token"), call.text("code")));
    }));
    server.Post("/api/auth/reset-request", serve(open, [&backend](const Call& call) {
        backend.auth()->requestPasswordReset(call.text("email"));
        return Reply{200, Json{{"sent", true}}.dump()};
    }));
    server.Get("/api/auth/username-available", serve(open, [&backend](const Call& call) {
        const auto username = call.query("username");
        if (!username) throw BadRequest{};
        return record(backend.auth()->checkUsername(*username));
    }));
    server.Post("/api/auth/refresh", serve(open, [this, &backend, handOut](const Call& call) {
        // refresh() takes no token, so the ledger's verdict on the one sent is what decides here,
        // and it has to come first. The route is open because the caller's access token may
        // already have expired.
        if (!ledger_->retire(call.text("refresh_token"))) return refusal(401, "invalid_refresh_token");
        return handOut(backend.auth()->refresh());
    }));
    server.Post("/api/auth/passkey/login/start",
                serve(open, [&backend](const Call&) { return record(backend.auth()->startPasskeyLogin()); }));
    // The whole body is the assertion here, while the registration below nests its payload under
    // "credential" beside a nickname.
    server.Post("/api/auth/passkey/login/finish", serve(open, [&backend, handOut](const Call& call) {
        const auto assertion =
            Support::RecordCoder::read<KeloAPIKit::PasskeyAssertionPayload>(call.body(), KeloAPIKit::platformCoding);
        return handOut(backend.auth()->finishPasskeyLogin(assertion));
    }));
    server.Post("/api/auth/passkey/register/start",
                serve(gated, [&backend](const Call&) { return record(backend.auth()->startPasskeyRegistration()); }));
    server.Post("/api/auth/passkey/register/finish", serve(gated, [&backend](const Call& call) {
        // Tested first because at() throws a JSON exception when the member is missing, which the
        // wrapper would answer with 500 and not 400.
        if (!call.body().is_object() || !call.body().contains("credential")) throw BadRequest{};
        const auto attestation = Support::RecordCoder::read<KeloAPIKit::PasskeyAttestationPayload>(
            call.body().at("credential"), KeloAPIKit::platformCoding);
        backend.auth()->finishPasskeyRegistration(attestation, call.optionalText("nickname"));
        return done();
    }));
    server.Post("/api/auth/totp/enroll/start",
                serve(gated, [&backend](const Call&) { return record(backend.auth()->startTOTPEnrollment()); }));
    server.Post("/api/auth/totp/enroll/verify", serve(gated, [&backend](const Call& call) {
        backend.auth()->verifyTOTPEnrollment(call.text("code"));
        return done();
    }));
    server.Get("/api/me", serve(gated, [&backend](const Call&) { return record(backend.auth()->me()); }));
    server.Get("/api/me/workspaces", serve(gated, [&backend](const Call&) {
        return record(KeloAPIKit::WorkspacesEnvelope{backend.auth()->workspaces()});
    }));
    server.Post("/api/me/workspace", serve(gated, [&backend](const Call& call) {
        return record(backend.auth()->switchWorkspace(call.text("id")));
    }));
    server.Patch(R"(/api/workspaces/([^/]+))", serve(gated, [&backend](const Call& call) {
        backend.auth()->renameWorkspace(call.piece(1), call.text("name"));
        return done();
    }));
    server.Get("/api/account/consent",
               serve(gated, [&backend](const Call&) { return record(backend.auth()->consentStatus()); }));
    server.Post("/api/account/consent/accept", serve(gated, [&backend](const Call&) {
        backend.auth()->acceptConsent();
        return done();
    }));
    server.Post("/api/account/consent/decline", serve(gated, [&backend](const Call&) {
        backend.auth()->declineConsent();
        return done();
    }));

    // Account preferences.
    server.Get("/api/account", serve(gated, [&backend](const Call&) { return record(backend.account()->profile()); }));
    server.Get("/api/me/theme", serve(gated, [&backend](const Call&) { return record(backend.account()->theme()); }));
    server.Post("/api/me/theme", serve(gated, [&backend](const Call& call) {
        backend.account()->setTheme(call.text("preference"));
        return done();
    }));
    server.Post("/api/me/profile", serve(gated, [&backend](const Call& call) {
        backend.account()->updateProfile(call.optionalText("username"), call.optionalText("display_name"));
        return done();
    }));
    server.Post("/api/support", serve(gated, [&backend](const Call& call) {
        return record(KeloAPIKit::SupportEnvelope{
            backend.account()->submitSupportRequest(call.text("subject"), call.text("category"), call.text("message"))});
    }));
    server.Get("/api/me/settings/docs",
               serve(gated, [&backend](const Call&) { return record(backend.account()->docsSettings()); }));
    server.Put("/api/me/settings/docs", serve(gated, [&backend](const Call& call) {
        return record(backend.account()->setDocsLocation(call.text("new_location")));
    }));

    // Domains and sites.
    server.Get("/api/domains", serve(gated, [&backend](const Call&) {
        return record(KeloAPIKit::DomainsEnvelope{backend.domains()->list()});
    }));
    server.Post("/api/domains", serve(gated, [&backend](const Call& call) {
        return record(KeloAPIKit::DomainsEnvelope{backend.domains()->add(call.text("domain"))});
    }));
    server.Delete(R"(/api/domains/([^/]+))", serve(gated, [&backend](const Call& call) {
        backend.domains()->remove(call.piece(1));
        return done();
    }));
    server.Get("/api/sites", serve(gated, [&backend](const Call&) {
        return record(KeloAPIKit::SitesEnvelope{backend.sites()->list()});
    }));
    // The star lets the name be empty, unlike the plus in the other patterns:
    // "/api/sites//publish" matches and passes an empty piece 1 to the service.
    server.Post(R"(/api/sites/([^/]*)/publish)",
                serve(gated, [&backend](const Call& call) { return record(backend.sites()->publish(call.piece(1))); }));
    server.Post(R"(/api/sites/([^/]*)/unpublish)",
                serve(gated, [&backend](const Call& call) { return record(backend.sites()->unpublish(call.piece(1))); }));

    // The folder routes have to go in before the document routes, since the first matching pattern
    // wins and the document pattern would take a folder path's last part for an id.
    addWorkspaceRoutes(server, serve, WorkspaceServices{backend.folders(), backend.memoryFiles()});
    addPublishingRoutes(server, serve, PublishingServices{backend.posts(), backend.gameCatalog()});
    addDocumentRoutes(server, serve, backend.docs());
    addCollaborationRoutes(server, serve, CollaborationServices{backend.presentations(), backend.notifications(),
                                                                backend.search(), backend.members(), backend.messages()});
    addCodeRoutes(server, serve, CodeServices{backend.apps(), backend.delivery()});
    addTaskRoutes(server, serve, backend.tasks());
    addDeviceRoutes(server, serve, backend.devices());
    // The agent routes get the beat and the stopping flag as callbacks, so their waits can follow
    // the same heartbeat and shutdown as the event stream.
    addAgentRoutes(server, serve,
                   AgentServices{backend.agent(), [this] { return nextBeat(); }, [this] { return stopping(); }});

    // The workspace event stream: hello, the stored frames after `since`, then every change live.
    server.Get("/api/events/stream", [this](const httplib::Request& in, httplib::Response& out) {
        // This handler bypasses serve, which sends a finished body, and so repeats the token check
        // itself. Refusals have to be settled before the stream is opened.
        const auto token = bearerToken(in);
        std::optional<std::int64_t> since;
        if (in.has_param("since")) since = integer(in.get_param_value("since"));
        Reply refused;
        if (!(token && ledger_->admits(*token))) {
            refused = refusal(401, "unauthorized");
        } else if (in.has_param("since") && !since) {
            // A "since" that is present but not a number, such as "since=abc", is refused and not
            // treated as absent, which would silently drop the client's place in the stream.
            refused = refusal(400, "invalid_request");
        }
        // An empty body stands for "not refused", which holds as long as refusals carry a body.
        if (!refused.body.empty()) {
            out.status = refused.status;
            out.set_content(refused.body, "application/json");
            return;
        }
        const auto param = [&in](const char* name) -> std::optional<std::string> {
            if (!in.has_param(name)) return std::nullopt;
            return in.get_param_value(name);
        };
        auto& state = *backend_->state();
        const std::string workspace = param("workspace").value_or(state.activeWorkspaceId());
        // Held by a shared pointer because the content provider is a copyable function that runs
        // after this handler has returned.
        auto stream = std::make_shared<KeloAPIKit::MemoryState::EventStream>(
            state.openEventStream(workspace, since, param("device"), param("platform")));
        out.set_header("Cache-Control", "no-cache");
        out.set_chunked_content_provider("text/event-stream", [this, stream](std::size_t, httplib::DataSink& sink) {
            for (;;) {
                std::optional<KeloAPIKit::EventsFrame> frame;
                try {
                    // Each pass takes a fresh token. A beat that comes before the next frame
                    // breaks the wait off with a system_error, handled below; the stream itself
                    // stays open and is asked again.
                    frame = stream->next(nextBeat());
                } catch (const std::system_error&) {
                    if (stopping()) break;
                    // A beat without news: a comment line, which also tells whether the reader is
                    // still there.
                    static constexpr std::string_view beat = ": beat\n\n";
                    if (!sink.write(beat.data(), beat.size())) return false;
                    continue;
                }
                // No frame means the stream has ended, so the response is closed in the regular
                // way.
                if (!frame) break;
                const std::string text = eventText(*frame);
                // A failed write means the reader has gone; returning false makes the server drop
                // the connection and frees the worker.
                if (!text.empty() && !sink.write(text.data(), text.size())) return false;
            }
            // Writes the closing chunk, so on shutdown the client sees a complete response and not
            // one cut off.
            sink.done();
            return true;
        });
    });

    // Refusals cpp-httplib makes itself come without a body: an unknown route, a body past the
    // limit, a request it cannot read.
    server.set_error_handler([](const httplib::Request&, httplib::Response& out) {
        // cpp-httplib also calls this for error replies the routes made themselves; those already
        // have a body, which must be kept.
        if (!out.body.empty()) return;
        const char* code = out.status == 404 ? "not_found" : out.status == 413 ? "payload_too_large" : "invalid_request";
        out.set_content(refusal(out.status, code).body, "application/json");
    });
}

} // namespace TessalyPlatform
