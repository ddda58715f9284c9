/*
 * Turns failures of many kinds into one value type and gives each value its user-facing text. The
 * factories hand kind, status and payload to the private constructor, which has describe() build
 * the sentence before the payload is stored. describe() asks serverMessage() about server codes
 * and falls back to a general sentence, while from() sorts foreign exceptions into offline,
 * cancelled, unreachable or other transport errors. plainText() spells out the stored values
 * themselves.
 */
#include "platform/foundation/KeloError.hpp"

#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/URLLoadingError.hpp"
#include "support/concurrency/Cancelled.hpp"

#include <array>
#include <fmt/core.h>
#include <utility>

namespace KeloAPIKit {
namespace {

// Both views point at string literals, so an entry owns nothing and the whole table can be
// constexpr.
struct ServerMessage {
    std::string_view code, message;
};

// The sample domain of the invalid-domain message and the platform's web domain in the
// must-claim message are filled in when the text is asked for.
constexpr std::string_view sampleDomain = "docs.example.com";
// Serves as format string and as marker: serverMessage() compares an entry's text with this
// constant to know that the braces need filling. A further message with a placeholder needs its
// own branch there, or the user would read "{}".
constexpr std::string_view invalidDomainMessage = "Enter a valid domain (for example, {}).";
constexpr std::string_view mustClaimMessage =
    "This account must be claimed on the web first \u2014 sign in at {} once, then here.";

constexpr std::string_view noAccess = "You can't do that in this workspace.";
constexpr std::string_view writeComment = "Write a comment first.";
constexpr std::string_view sessionExpired = "Your session has expired. Sign in again.";

// Tried in this order; several codes share one message.
constexpr std::array<ServerMessage, 45> serverMessages{{
    {"title_required", "A title is required."},
    {"task_name_required", "A task name is required."},
    {"task_name_too_long", "Task names are limited to 200 characters."},
    {"description_too_long", "Descriptions are limited to 4,000 characters."},
    {"not_a_member", noAccess},
    {"forbidden", noAccess},
    {"read_only_role", noAccess},
    {"insufficient_scope", noAccess},
    {"invalid_assignee", "That assignee isn't a member of this workspace."},
    {"invalid_stage", "That isn't a valid stage."},
    {"invalid_status", "That isn't a valid status."},
    {"invalid_task_type", "That isn't a valid task type."},
    {"comment_required", writeComment},
    {"body_required", writeComment},
    {"comment_too_long", "Comments are limited to 4,000 characters."},
    {"not_found", "That no longer exists."},
    {"invalid_domain", invalidDomainMessage},
    {"domain_already_connected", "That domain is already connected."},
    {"no_pages", "Add a page before publishing this site."},
    {"run_active", "Keloy is already working on this task."},
    {"workspace_required", "A workspace is required."},
    {"workspace_forbidden", "You're not a member of that workspace."},
    {"invalid_member", "Everyone in a conversation must be a member of this workspace."},
    {"name_required", "A group name is required (100 characters max)."},
    {"not_admin", "Only workspace admins can create channels."},
    {"no_members", "A group needs at least one other member."},
    {"invalid_refresh_token", sessionExpired},
    {"unknown_user", sessionExpired},
    {"invalid_credentials", "That email and password don't match."},
    {"must_claim", mustClaimMessage},
    {"rate_limited", "Too many attempts. Wait 15 minutes, or reset your password."},
    {"weak_password", "Use at least 8 characters."},
    {"account_exists", "That email already has an account \u2014 sign in instead."},
    {"terms_not_accepted", "Accept the Terms and Privacy Policy to continue."},
    {"username_unavailable", "That username is taken."},
    {"missing_credentials", "Enter your email and password."},
    {"invalid_email", "Enter a valid email address."},
    {"internal_error", "Something went wrong on our end. Try again in a moment."},
    {"empty_body", "Write something before saving."},
    {"feature_disabled", "Posts is turned off on this deployment."},
    {"version_conflict", "Someone changed this post \u2014 here is the current one."},
    {"invalid_state", "This post can't do that in its current state."},
    {"not_yours", "Only the author or an admin can do this."},
    {"unknown_target", "One of the selected accounts is not in this workspace."},
    {"media_unsupported", "That attachment isn't accepted by one of the targets."},
}};

// Separates the codes shown to the user as being offline from those that from() reports as
// cancelled or unreachable. A timeout and a failed secure connection count as offline as well.
bool meansOffline(URLLoadingError::Code code) {
    using Code = URLLoadingError::Code;
    switch (code) {
    case Code::notConnectedToInternet:
    case Code::networkConnectionLost:
    case Code::cannotFindHost:
    case Code::cannotConnectToHost:
    case Code::dnsLookupFailed:
    case Code::internationalRoamingOff:
    case Code::dataNotAllowed:
    case Code::timedOut:
    case Code::secureConnectionFailed:
        return true;
    default:
        return false;
    }
}

// Builds the sentence for the base class. It runs before status_ and text_ exist, so everything it
// needs comes in as an argument.
std::string describe(KeloErrorKind kind, int status, const std::string& text) {
    switch (kind) {
    case KeloErrorKind::rejected:
        // The code "not_found" gives its table sentence alone, whatever the status; an unknown
        // code "odd" with status 409 gives "The server rejected the request (409: odd)."
        if (auto message = KeloError::serverMessage(text)) return *message;
        return fmt::format("The server rejected the request ({}: {}).", status, text);
    case KeloErrorKind::http:
        return fmt::format("Request failed with status {}.", status);
    case KeloErrorKind::decoding:
        return "Could not read the server's answer: " + text;
    case KeloErrorKind::transport:
        return "Connection failed: " + text;
    case KeloErrorKind::fabric:
        return text;
    case KeloErrorKind::offline:
        return "You're offline.";
    case KeloErrorKind::unauthorized:
        return "Sign in to continue.";
    case KeloErrorKind::invalidResponse:
        return "The server answered with something unexpected.";
    }
    // Reached only by a value outside the listed kinds. Without a default label, a compiler can
    // warn when a new kind has no sentence yet.
    return text;
}

// Works byte by byte, which leaves UTF-8 text whole: no byte of a multi-byte character equals one
// of the ASCII characters tested here.
std::string inQuotes(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + '"';
}

} // namespace

// The base class is initialised first, so describe() reads the text while it is still whole; only
// then is it moved into text_. Moving it any earlier would build the description from a moved-from
// string.
KeloError::KeloError(Kind kind, int status, std::string text)
    : Error(kind, describe(kind, status, text)), status_(status), text_(std::move(text)) {}

// The code is kept as received, so callers can still branch on text() after the user's sentence
// has been built.
KeloError KeloError::rejected(int status, std::string code) {
    return {Kind::rejected, status, std::move(code)};
}
KeloError KeloError::http(int status) {
    return {Kind::http, status, {}};
}
// No HTTP status belongs to this case. Equality compares the status too, so the factories without
// one all store 0.
KeloError KeloError::decoding(std::string what) {
    return {Kind::decoding, 0, std::move(what)};
}
KeloError KeloError::transport(std::string what) {
    return {Kind::transport, 0, std::move(what)};
}
KeloError KeloError::fabric(std::string sentence) {
    return {Kind::fabric, 0, std::move(sentence)};
}
KeloError KeloError::offline() {
    return {Kind::offline, 0, {}};
}
KeloError KeloError::unauthorized() {
    return {Kind::unauthorized, 0, {}};
}
KeloError KeloError::invalidResponse() {
    return {Kind::invalidResponse, 0, {}};
}

// Reads status_ and text_ directly, so a rejected error shows the server's code even where
// description() puts a sentence in its place.
std::string KeloError::plainText() const {
    switch (kind()) {
    case Kind::rejected:
        return fmt::format("rejected(status: {}, code: {})", status_, inQuotes(text_));
    case Kind::http:
        return fmt::format("http(status: {})", status_);
    case Kind::decoding:
        return "decoding(" + inQuotes(text_) + ")";
    case Kind::transport:
        return "transport(" + inQuotes(text_) + ")";
    case Kind::fabric:
        return "fabric(" + inQuotes(text_) + ")";
    case Kind::offline:
        return "offline";
    case Kind::unauthorized:
        return "unauthorized";
    case Kind::invalidResponse:
        return "invalidResponse";
    }
    return {};
}

// The text alone decides: a transport error built elsewhere with exactly "cancelled" counts as a
// cancellation too.
bool KeloError::isCancelled() const noexcept {
    return kind() == Kind::transport && text_ == cancelledText;
}

std::optional<std::string> KeloError::serverMessage(std::string_view code) {
    for (const ServerMessage& entry : serverMessages) {
        if (entry.code != code) continue;
        // The comparison is by content. The constant itself is passed to fmt::format because a
        // format string checked at compile time cannot be a runtime value such as entry.message.
        if (entry.message == invalidDomainMessage) return fmt::format(invalidDomainMessage, sampleDomain);
        if (entry.message == mustClaimMessage)
            return fmt::format(mustClaimMessage, KeloEnvironment::builtIn().webOrigin.host());
        return std::string(entry.message);
    }
    // An empty code ends here as well, since no entry has an empty code.
    return std::nullopt;
}

KeloError KeloError::from(const std::exception& failure) {
    // Pointer casts give null on a mismatch, where a reference cast would throw. KeloError is
    // tested first, so converting an error a second time changes nothing.
    if (const auto* error = dynamic_cast<const KeloError*>(&failure)) return *error;
    if (const auto* error = dynamic_cast<const URLLoadingError*>(&failure)) {
        // The loading error's own code is dropped here; later code can tell only offline,
        // cancelled and unreachable apart.
        if (meansOffline(error->code())) return offline();
        if (error->code() == URLLoadingError::Code::cancelled) return transport(std::string(cancelledText));
        return transport(std::string(unreachableText));
    }
    // Both forms of cancellation end in the same value, so isCancelled() answers for either.
    if (dynamic_cast<const Support::Cancelled*>(&failure)) return transport(std::string(cancelledText));
    return transport(failure.what());
}

KeloError KeloError::from(std::exception_ptr failure) {
    // std::rethrow_exception must not be given a null pointer, so that case is answered first.
    if (!failure) return transport("an unknown failure");
    try {
        // Rethrowing gives access to the object behind the pointer, and the other overload then
        // sorts it while it is still alive.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return from(error);
    } catch (...) {
        // A thrown value not derived from std::exception has no what() to quote, so it gets a
        // fixed text.
        return transport("an unknown failure");
    }
}

} // namespace KeloAPIKit
