/*
 * Maps the HTTP routes under /api/apps to calls on the apps and delivery services. A handler takes
 * its arguments from the path, the query or the JSON body, makes one service call and returns the
 * result as a record; nothing is kept between requests. Bodies with several fields are read into
 * small structs whose fields() tells the coder which JSON key fills which member, and query values
 * with a fixed set of words go through parsedQuery. Handlers capture their own shared pointer to
 * the service, so it stays alive as long as they do.
 */
#include "tools/tessaly-platform/CodeRoutes.hpp"

#include "platform/code/BranchRule.hpp"
#include "platform/code/CodeCommitFile.hpp"
#include "platform/code/KeloApp.hpp"
#include "platform/code/PRReview.hpp"
#include "platform/code/PRReviewVerdict.hpp"
#include "platform/foundation/KeloWire.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyPlatform {
namespace {

using KeloAPIKit::byDefault;

// The bodies of the delivery routes, read with the same coder as every record.
struct CommitRequest {
    std::string branch;
    std::string message;
    std::vector<KeloAPIKit::CodeCommitFile> files;
    std::vector<std::string> deletes;
    std::optional<std::string> expectedBaseSha;
    // Pairs the JSON keys with the members, so a member can be renamed without changing what
    // clients send. The message, files and deletes fields carry byDefault and the branch does not;
    // a new field needs the same choice.
    static constexpr auto fields() {
        return std::tuple{Support::Field{"branch", &CommitRequest::branch},
                          Support::Field{"message", &CommitRequest::message, byDefault},
                          Support::Field{"files", &CommitRequest::files, byDefault},
                          Support::Field{"deletes", &CommitRequest::deletes, byDefault},
                          Support::Field{"expected_base_sha", &CommitRequest::expectedBaseSha}};
    }
};

struct MergeRequest {
    std::string base;
    std::string head;
    // Optional because a merge is described by its two branches; the number is handed to the
    // service as it came, present or not.
    std::optional<std::int64_t> prNumber;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"base", &MergeRequest::base},
                          Support::Field{"head", &MergeRequest::head},
                          Support::Field{"pr_number", &MergeRequest::prNumber}};
    }
};

struct ReviewRequest {
    // Without an initial value a default-constructed request would hold an indeterminate enum. The
    // field is listed below without byDefault, unlike the defaulted ones of CommitRequest.
    KeloAPIKit::PRReviewVerdict state = KeloAPIKit::PRReviewVerdict::approved;
    std::string headSha;
    std::optional<std::string> body;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"state", &ReviewRequest::state},
                          Support::Field{"head_sha", &ReviewRequest::headSha},
                          Support::Field{"body", &ReviewRequest::body}};
    }
};

// T needs to be a type the record coder can read, such as the structs above with their fields().
// It is called inside the handlers, so anything it throws surfaces within the call that serve
// wraps.
template <class T> T bodyOf(const Call& call) {
    return Support::RecordCoder::read<T>(call.body(), KeloAPIKit::platformCoding);
}

// Tells three cases apart: a missing parameter gives nullopt, a word that `parse` knows gives its
// value, and a word it does not know throws BadRequest. For /api/apps, no "order" therefore means
// sorting by name, while a misspelt order is refused instead of quietly falling back to that
// default.
template <class T>
std::optional<T> parsedQuery(const Call& call, const char* name,
                             std::optional<T> (*parse)(std::string_view)) {
    const auto text = call.query(name);
    if (!text) return std::nullopt;
    auto value = parse(*text);
    if (!value) throw BadRequest{};
    return value;
}

} // namespace

void addCodeRoutes(httplib::Server& server, const Serve& serve, CodeServices services) {
    using namespace KeloAPIKit;
    // Passed to serve for each route below, so a new route should pass it too. The service calls
    // also share a habit: their last argument is {}, a default value that nothing in the request
    // can influence.
    constexpr bool gated = true;
    const auto apps = services.apps;
    const auto delivery = services.delivery;

    server.Get("/api/apps", serve(gated, [apps](const Call& call) {
                   const auto order =
                       parsedQuery<AppListOrder>(call, "order", appListOrder).value_or(AppListOrder::name);
                   return record(AppsEnvelope{apps->list(order, {})});
               }));
    // The single-piece pattern further down would also fit "intake", but it is registered for GET,
    // so this POST cannot be mistaken for an app's id.
    server.Post("/api/apps/intake", serve(gated, [apps](const Call& call) {
                    return record(apps->intake(call.text("text"), {}));
                }));
    server.Post("/api/apps/create-site", serve(gated, [apps](const Call& call) {
                    return record(
                        apps->createSite(bodyOf<AppIntake>(call), call.optionalText("template"), {}));
                }));
    // One piece without a slash, and httplib matches the whole path, so /api/apps/shop lands here
    // but /api/apps/shop/code/tree does not. The longer routes can therefore follow in any order.
    server.Get(R"(/api/apps/([^/]+))",
               serve(gated, [apps](const Call& call) { return record(apps->get(call.piece(1), {})); }));

    // The repository.
    server.Get(R"(/api/apps/([^/]+)/code/tree)", serve(gated, [apps](const Call& call) {
                   // A missing "ref" stays an empty optional for the service to deal with, while a
                   // missing "path" becomes the empty string.
                   return record(
                       apps->codeTree(call.piece(1), call.query("ref"), call.query("path").value_or(""), {}));
               }));
    server.Get(R"(/api/apps/([^/]+)/code/blob)", serve(gated, [apps](const Call& call) {
                   return record(
                       apps->codeBlob(call.piece(1), call.query("ref"), call.query("path").value_or(""), {}));
               }));
    server.Get(R"(/api/apps/([^/]+)/code/summary)", serve(gated, [apps](const Call& call) {
                   return record(apps->codeSummary(call.piece(1), {}));
               }));
    server.Post(R"(/api/apps/([^/]+)/code/branch)", serve(gated, [apps](const Call& call) {
                    return record(
                        apps->createBranch(call.piece(1), call.text("name"), call.optionalText("from"), {}));
                }));
    server.Post(R"(/api/apps/([^/]+)/code/commit)", serve(gated, [delivery](const Call& call) {
                    // The body is decoded in full before the service is called. The expected base
                    // stays an optional, so commitChanges can tell a body without one from a body
                    // with an empty text.
                    const auto request = bodyOf<CommitRequest>(call);
                    return record(delivery->commitChanges(call.piece(1), request.branch, request.message,
                                                          request.files, request.deletes,
                                                          request.expectedBaseSha, {}));
                }));
    server.Get(R"(/api/apps/([^/]+)/code/commits)", serve(gated, [delivery](const Call& call) {
                   // Pages count from 1 here: no "page" asks for page 1, and "page=3" for page 3.
                   const std::int64_t page = call.query("page") ? wholeNumber(*call.query("page")) : 1;
                   return record(delivery->commits(call.piece(1), call.query("ref"), page, {}));
               }));
    server.Get(R"(/api/apps/([^/]+)/code/diff)", serve(gated, [delivery](const Call& call) {
                   // The two ends are treated differently: a missing "base" reaches the service as
                   // no value, a missing "head" as an empty string.
                   return record(delivery->diff(call.piece(1), call.query("base"),
                                                call.query("head").value_or(""), {}));
               }));

    // Pull requests.
    server.Get(R"(/api/apps/([^/]+)/prs)", serve(gated, [apps](const Call& call) {
                   // No default is filled in, unlike the order of /api/apps: without "state" the
                   // service gets an empty optional. An unknown state is a BadRequest.
                   return record(AppPRsEnvelope{apps->pullRequests(
                       call.piece(1), parsedQuery<AppPRState>(call, "state", appPRState), {})});
               }));
    server.Post(R"(/api/apps/([^/]+)/code/pr)", serve(gated, [delivery](const Call& call) {
                    return record(delivery->openPullRequest(
                        call.piece(1), call.text("base"), call.text("head"), call.optionalText("title"), {}));
                }));
    server.Post(R"(/api/apps/([^/]+)/code/merge)", serve(gated, [delivery](const Call& call) {
                    // The pull request's number comes from the body here and may be absent, while
                    // the review and check routes take it from the path.
                    const auto request = bodyOf<MergeRequest>(call);
                    return record(
                        delivery->merge(call.piece(1), request.base, request.head, request.prNumber, {}));
                }));
    server.Get(R"(/api/apps/([^/]+)/prs/([^/]+)/reviews)", serve(gated, [delivery](const Call& call) {
                   // For /api/apps/shop/prs/12/reviews, piece 1 is "shop" and piece 2 is "12". The
                   // pattern accepts any text there, so it is wholeNumber that has to turn it into
                   // a number.
                   return record(PRReviewsEnvelope{delivery->reviews(
                       call.piece(1), wholeNumber(call.piece(2)), call.query("head_sha"), {})});
               }));
    server.Post(R"(/api/apps/([^/]+)/prs/([^/]+)/reviews)", serve(gated, [delivery](const Call& call) {
                    // Converted before the body is read, so a bad number in the path is met before
                    // any fault in the body.
                    const std::int64_t pr = wholeNumber(call.piece(2));
                    const auto request = bodyOf<ReviewRequest>(call);
                    return record(PRReviewEnvelope{delivery->submitReview(
                        call.piece(1), pr, request.state, request.headSha, request.body, {})});
                }));
    server.Get(R"(/api/apps/([^/]+)/prs/([^/]+)/checks)", serve(gated, [delivery](const Call& call) {
                   // Returned as the service gives it, without the envelope that reviews, pull
                   // requests and branch rules are wrapped in; clients see that difference in the
                   // JSON.
                   return record(delivery->checks(call.piece(1), wholeNumber(call.piece(2)),
                                                  call.query("head_sha"), {}));
               }));
    server.Get(R"(/api/apps/([^/]+)/branch-rules)", serve(gated, [delivery](const Call& call) {
                   return record(BranchRulesEnvelope{
                       delivery->branchRules(call.piece(1), call.query("branch").value_or(""), {})});
               }));

    // The app's site, look and repository.
    server.Get(R"(/api/apps/([^/]+)/site)",
               serve(gated, [apps](const Call& call) { return record(apps->siteDoc(call.piece(1), {})); }));
    server.Put(R"(/api/apps/([^/]+)/identity)", serve(gated, [apps](const Call& call) {
                   // All three texts are optional and handed on separately, so a body may carry
                   // just the one to change.
                   return record(apps->updateIdentity(call.piece(1), call.optionalText("icon"),
                                                      call.optionalText("color"), call.optionalText("title"),
                                                      {}));
               }));
    server.Post(R"(/api/apps/([^/]+)/repo)", serve(gated, [apps](const Call& call) {
                    // The body is not read; the app's id in the path is the whole request.
                    return record(apps->createRepo(call.piece(1), {}));
                }));
    server.Get(R"(/api/apps/([^/]+)/style)",
               serve(gated, [apps](const Call& call) { return record(apps->style(call.piece(1), {})); }));
    server.Put(R"(/api/apps/([^/]+)/style)", serve(gated, [apps](const Call& call) {
                   return record(apps->updateStyle(call.piece(1), call.optionalText("style"),
                                                   call.optionalText("palette"), {}));
               }));
}

} // namespace TessalyPlatform
