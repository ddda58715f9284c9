/*
 * Pins the wording, debug text, equality and conversion rules of KeloError. A server code is
 * looked up in a message table first, and description() falls back to a generic sentence when the
 * code is unknown. Failures from elsewhere enter through from(), which reduces them to KeloError
 * values that the rest of the program can compare. Cancellation is recognised by the transport
 * text "cancelled", so the conversions and isCancelled() depend on the same spelling.
 */
#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/URLLoadingError.hpp"
#include "support/concurrency/Cancelled.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace KeloAPIKit {
namespace {

TEST(KeloErrorTest, ServerMessageTableStringByString) {
    // Several codes may share one message, as the four that end in "You can't do that in this
    // workspace." do. The \xE2\x80\x94 bytes are a dash in UTF-8; the space after them also ends
    // the last hex escape, which would otherwise take in following hex digits.
    const std::pair<const char*, const char*> table[] = {
        {"title_required", "A title is required."},
        {"task_name_required", "A task name is required."},
        {"task_name_too_long", "Task names are limited to 200 characters."},
        {"description_too_long", "Descriptions are limited to 4,000 characters."},
        {"not_a_member", "You can't do that in this workspace."},
        {"forbidden", "You can't do that in this workspace."},
        {"read_only_role", "You can't do that in this workspace."},
        {"insufficient_scope", "You can't do that in this workspace."},
        {"invalid_assignee", "That assignee isn't a member of this workspace."},
        {"invalid_stage", "That isn't a valid stage."},
        {"invalid_status", "That isn't a valid status."},
        {"invalid_task_type", "That isn't a valid task type."},
        {"comment_required", "Write a comment first."},
        {"body_required", "Write a comment first."},
        {"comment_too_long", "Comments are limited to 4,000 characters."},
        {"not_found", "That no longer exists."},
        {"invalid_domain", "Enter a valid domain (for example, docs.example.com)."},
        {"domain_already_connected", "That domain is already connected."},
        {"no_pages", "Add a page before publishing this site."},
        {"run_active", "Keloy is already working on this task."},
        {"workspace_required", "A workspace is required."},
        {"workspace_forbidden", "You're not a member of that workspace."},
        {"invalid_member", "Everyone in a conversation must be a member of this workspace."},
        {"name_required", "A group name is required (100 characters max)."},
        {"not_admin", "Only workspace admins can create channels."},
        {"no_members", "A group needs at least one other member."},
        {"invalid_refresh_token", "Your session has expired. Sign in again."},
        {"unknown_user", "Your session has expired. Sign in again."},
        {"invalid_credentials", "That email and password don't match."},
        {"must_claim", "This account must be claimed on the web first \xE2\x80\x94 sign in at kelo.app once, then here."},
        {"rate_limited", "Too many attempts. Wait 15 minutes, or reset your password."},
        {"weak_password", "Use at least 8 characters."},
        {"account_exists", "That email already has an account \xE2\x80\x94 sign in instead."},
        {"terms_not_accepted", "Accept the Terms and Privacy Policy to continue."},
        {"username_unavailable", "That username is taken."},
        {"missing_credentials", "Enter your email and password."},
        {"invalid_email", "Enter a valid email address."},
        {"internal_error", "Something went wrong on our end. Try again in a moment."},
        {"empty_body", "Write something before saving."},
        {"feature_disabled", "Posts is turned off on this deployment."},
        {"version_conflict", "Someone changed this post \xE2\x80\x94 here is the current one."},
        {"invalid_state", "This post can't do that in its current state."},
        {"not_yours", "Only the author or an admin can do this."},
        {"unknown_target", "One of the selected accounts is not in this workspace."},
        {"media_unsupported", "That attachment isn't accepted by one of the targets."},
    };
    // Guards the rows listed here against an accidental loss. It does not count the codes that
    // serverMessage() knows, so a new code needs its own row and a new total.
    EXPECT_EQ(std::size(table), 45u);
    for (const auto& [code, message] : table) {
        SCOPED_TRACE(code);
        EXPECT_EQ(KeloError::serverMessage(code), message);
        // A rejected error with a known code reads the message, whatever the status.
        EXPECT_EQ(KeloError::rejected(418, code).description(), message);
    }
    // The lookup is exact: a change of letter case or a trailing space makes a code unknown.
    // Unknown codes give an empty optional, which lets description() choose its generic sentence.
    for (const char* unknown : {"FORBIDDEN", "forbidden ", "", "some_code", "Not_Found"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(KeloError::serverMessage(unknown), std::nullopt);
    }
}

TEST(KeloErrorTest, EveryCaseDescribesItself) {
    // With the unknown code some_code the status and code are both shown, as in "(409:
    // some_code)", whereas a known code hides the status. The fabric text appears without a
    // prefix, unlike decoding and transport. A status of -1 is printed as it stands.
    const std::pair<KeloError, const char*> cases[] = {
        {KeloError::rejected(401, "invalid_credentials"), "That email and password don't match."},
        {KeloError::rejected(409, "some_code"), "The server rejected the request (409: some_code)."},
        {KeloError::rejected(403, "FORBIDDEN"), "The server rejected the request (403: FORBIDDEN)."},
        {KeloError::http(404), "Request failed with status 404."},
        {KeloError::http(-1), "Request failed with status -1."},
        {KeloError::decoding("missing access_token"), "Could not read the server's answer: missing access_token"},
        {KeloError::transport("cancelled"), "Connection failed: cancelled"},
        {KeloError::fabric("The device went to sleep."), "The device went to sleep."},
        {KeloError::offline(), "You're offline."},
        {KeloError::unauthorized(), "Sign in to continue."},
        {KeloError::invalidResponse(), "The server answered with something unexpected."},
    };
    for (const auto& [error, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error.description(), text);
        // what() has to agree with description(), since handlers that catch std::exception see
        // just the former. EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would
        // compare addresses.
        EXPECT_STREQ(error.what(), text);
    }
}

TEST(KeloErrorTest, PlainTextNamesTheCaseAndItsValues) {
    // Payloads are quoted and escaped so the result stays on one line. The raw literals show the
    // escapes as written: a real line feed in the payload comes out as a backslash and an n, and
    // one backslash comes out as two.
    const std::pair<KeloError, const char*> cases[] = {
        // A known code still shows as the code, never as the server table's message.
        {KeloError::rejected(401, "invalid_credentials"), R"(rejected(status: 401, code: "invalid_credentials"))"},
        {KeloError::rejected(200, "must_claim"), R"(rejected(status: 200, code: "must_claim"))"},
        {KeloError::rejected(-1, ""), R"(rejected(status: -1, code: ""))"},
        {KeloError::http(404), "http(status: 404)"},
        {KeloError::decoding("missing items.[2].id"), R"(decoding("missing items.[2].id"))"},
        {KeloError::transport("said \"no\" at C:\\x\n"), R"(transport("said \"no\" at C:\\x\n"))"},
        {KeloError::fabric("tab\there\r"), R"(fabric("tab\there\r"))"},
        {KeloError::offline(), "offline"},
        {KeloError::unauthorized(), "unauthorized"},
        {KeloError::invalidResponse(), "invalidResponse"},
    };
    for (const auto& [error, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error.plainText(), text);
    }
}

TEST(KeloErrorTest, ComparesByCaseAndPayload) {
    EXPECT_EQ(KeloError::rejected(401, "x"), KeloError::rejected(401, "x"));
    EXPECT_NE(KeloError::rejected(401, "x"), KeloError::rejected(403, "x"));
    EXPECT_NE(KeloError::rejected(401, "x"), KeloError::rejected(401, "y"));
    // The same payload under another kind is a different error, so equality cannot rest on the
    // text alone.
    EXPECT_NE(KeloError::decoding("x"), KeloError::transport("x"));
    EXPECT_NE(KeloError::decoding("x"), KeloError::fabric("x"));
    EXPECT_NE(KeloError::offline(), KeloError::unauthorized());
    EXPECT_EQ(KeloError::offline(), KeloError::offline());
}

TEST(KeloErrorTest, FromTurnsEveryNetworkFailureKindIntoOfflineOrTransport) {
    using Code = URLLoadingError::Code;
    // Timeouts and failed secure connections count as offline too, not just a missing network. A
    // cancelled load must keep its own text, because isCancelled() looks for it.
    const std::pair<Code, KeloError> cases[] = {
        {Code::notConnectedToInternet, KeloError::offline()},
        {Code::networkConnectionLost, KeloError::offline()},
        {Code::cannotFindHost, KeloError::offline()},
        {Code::cannotConnectToHost, KeloError::offline()},
        {Code::dnsLookupFailed, KeloError::offline()},
        {Code::internationalRoamingOff, KeloError::offline()},
        {Code::dataNotAllowed, KeloError::offline()},
        {Code::timedOut, KeloError::offline()},
        {Code::secureConnectionFailed, KeloError::offline()},
        {Code::cancelled, KeloError::transport("cancelled")},
        {Code::badServerResponse, KeloError::transport("the server could not be reached")},
        {Code::unknown, KeloError::transport("the server could not be reached")},
    };
    for (const auto& [code, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(code));
        // The low-level text is there to be discarded: none of the expected errors contains "curl
        // said something".
        const URLLoadingError failure(code, "curl said something");
        EXPECT_EQ(KeloError::from(failure), expected);
        // The exception_ptr overload has to find the URLLoadingError inside the pointer and reach
        // the same answer as the direct overload.
        EXPECT_EQ(KeloError::from(std::make_exception_ptr(failure)), expected);
    }
}

TEST(KeloErrorTest, FromKeepsKeloErrorsAndWordsEverythingElse) {
    // A KeloError passes through unchanged, so converting one twice does not wrap it or lose its
    // status and code.
    for (const KeloError& error : {KeloError::rejected(500, "internal_error"), KeloError::fabric("x"),
                                   KeloError::unauthorized(), KeloError::transport("cancelled")})
        EXPECT_EQ(KeloError::from(std::make_exception_ptr(error)), error);

    // Support::Cancelled is a separate type from the cancelled loading code, yet both end as the
    // same value. Callers can therefore test isCancelled() without knowing which layer stopped the
    // work.
    const KeloError cancelled = KeloError::from(std::make_exception_ptr(Support::Cancelled()));
    EXPECT_EQ(cancelled, KeloError::transport("cancelled"));
    EXPECT_EQ(cancelled.description(), "Connection failed: cancelled");
    // Other standard exceptions keep their what() text as the transport reason.
    EXPECT_EQ(KeloError::from(std::make_exception_ptr(std::runtime_error("disk on fire"))),
              KeloError::transport("disk on fire"));
    // A thrown int has no text to carry over, so just the kind is pinned and the wording stays
    // free.
    EXPECT_EQ(KeloError::from(std::make_exception_ptr(42)).kind(), KeloError::Kind::transport);
    // An empty exception_ptr must not be rethrown, as that is undefined behaviour; from() still
    // has to return an error for it.
    EXPECT_EQ(KeloError::from(std::exception_ptr()).kind(), KeloError::Kind::transport);
}

// Both the kind and the exact spelling count. "Cancelled" with a capital fails on the text, and a
// decoding or fabric error reading "cancelled" fails on the kind.
TEST(KeloErrorTest, IsCancelledOnlyForTheExactTransportText) {
    EXPECT_TRUE(KeloError::transport("cancelled").isCancelled());
    EXPECT_FALSE(KeloError::transport("Cancelled").isCancelled());
    EXPECT_FALSE(KeloError::decoding("cancelled").isCancelled());
    EXPECT_FALSE(KeloError::fabric("cancelled").isCancelled());
    EXPECT_FALSE(KeloError::offline().isCancelled());
}

} // namespace
} // namespace KeloAPIKit
