/*
 * Binds the post and game routes to their services: a handler reads its arguments from the Call,
 * calls one service method and answers with record(), or with done() for a disconnect. Input the
 * helpers cannot read throws BadRequest while the arguments are still being gathered, so the
 * service is not called. Handlers capture shared_ptr copies, which keeps the services alive after
 * this function returns. Routes are tried in the order they are added, which matters where a fixed
 * word and an id pattern overlap.
 */
#include "tools/tessaly-platform/PublishingRoutes.hpp"

#include "platform/collaboration/GameRelease.hpp"

#include <charconv>
#include <cstdint>

namespace TessalyPlatform {

namespace {

using KeloAPIKit::KeloPostDetail;
using KeloAPIKit::PostsService;

// A query item holding a whole number; `fallback` when absent.
std::int64_t wholeQuery(const Call& call, const char* name, std::int64_t fallback) {
    const auto text = call.query(name);
    if (!text) return fallback;
    std::int64_t value = 0;
    // from_chars stops at the first character it cannot use, so the end is compared as well: "20"
    // gives 20, while "20x", "+20" and an empty item are refused. Only an absent item gets the
    // fallback.
    const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (failure != std::errc() || end != text->data() + text->size()) throw BadRequest{};
    return value;
}

// The version every change of a post carries in its body.
std::int64_t version(const Call& call) {
    const auto& body = call.body();
    // A body with 3 passes; 3.5, the text "3" or a body that is an array is refused, so no change
    // is made without a whole version number.
    if (!body.is_object() || !body.contains("version") || !body.at("version").is_number_integer()) throw BadRequest{};
    return body.at("version").get<std::int64_t>();
}

template <class Record> Record bodyAs(const Call& call) {
    return Support::RecordCoder::read<Record>(call.body(), KeloAPIKit::platformCoding);
}

} // namespace

void addPublishingRoutes(httplib::Server& server, const Serve& serve, PublishingServices services) {
    constexpr bool gated = true;
    const auto posts = services.posts;
    const auto games = services.games;

    server.Get("/api/posts", serve(gated, [posts](const Call& call) {
        std::optional<KeloAPIKit::KeloPostStatus> status;
        if (const auto word = call.query("status")) {
            status = KeloAPIKit::KeloPostStatus::fromRawValue(*word);
            // Refused here because an empty optional passed on would look the same as a request
            // without a status filter.
            if (!status) throw BadRequest{};
        }
        // The service keeps both within its page bounds.
        return record(posts->list(status, wholeQuery(call, "limit", 50), wholeQuery(call, "offset", 0), {}));
    }));
    server.Post("/api/posts", serve(gated, [posts](const Call& call) {
        // The action sits in the same body as the draft's own members and is checked before the
        // draft is read.
        const auto action = KeloAPIKit::KeloPostAction::fromRawValue(call.text("action"));
        if (!action) throw BadRequest{};
        return record(posts->create(bodyAs<KeloAPIKit::KeloPostDraft>(call), *action, {}));
    }));
    // Registered before the post routes, whose id piece would take "accounts" too.
    server.Get("/api/posts/accounts", serve(gated, [posts](const Call&) { return record(posts->accounts({})); }));
    server.Post(R"(/api/posts/accounts/([^/]+)/disconnect)", serve(gated, [posts](const Call& call) {
        posts->disconnect(call.piece(1), {});
        return done();
    }));
    server.Get(R"(/api/posts/([^/]+))", serve(gated, [posts](const Call& call) {
        return record(posts->get(call.piece(1), {}));
    }));
    server.Put(R"(/api/posts/([^/]+))", serve(gated, [posts](const Call& call) {
        return record(posts->update(call.piece(1), version(call), bodyAs<KeloAPIKit::KeloPostPatch>(call), {}));
    }));
    using Step = KeloPostDetail (PostsService::*)(const std::string&, std::int64_t, std::stop_token);
    const std::pair<const char*, Step> steps[] = {{"submit", &PostsService::submit},
                                                  {"approve", &PostsService::approve},
                                                  {"cancel", &PostsService::cancel},
                                                  {"retry", &PostsService::retry}};
    for (const auto& [name, step] : steps) {
        // The member pointer is copied into the handler, since the local array is gone once this
        // function returns. The entry "submit" yields the path /api/posts/ID/submit.
        server.Post(std::string(R"(/api/posts/([^/]+)/)") + name, serve(gated, [posts, step = step](const Call& call) {
                        return record(((*posts).*step)(call.piece(1), version(call), {}));
                    }));
    }
    // Kept out of the table because reject takes one argument more. A reason that is absent or not
    // a text arrives as nullopt.
    server.Post(R"(/api/posts/([^/]+)/reject)", serve(gated, [posts](const Call& call) {
        return record(posts->reject(call.piece(1), version(call), call.optionalText("reason"), {}));
    }));

    server.Get("/api/games", serve(gated, [games](const Call&) {
        return record(KeloAPIKit::GamesCatalogResponse{games->games({})});
    }));
    server.Get(R"(/api/games/([^/]+)/releases)", serve(gated, [games](const Call& call) {
        return record(KeloAPIKit::GameReleasesResponse{games->releases(call.piece(1), {})});
    }));
}

} // namespace TessalyPlatform
