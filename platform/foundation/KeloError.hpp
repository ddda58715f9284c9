#pragma once

#include "support/errors/Error.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

enum class KeloErrorKind { rejected, http, decoding, transport, fabric, offline, unauthorized, invalidResponse };

/// The one error of every platform call. Compared by value (kind and payload); description()
/// is the text the user reads, and what() is the same text. Copyable, any thread.
class KeloError : public Support::Error<KeloErrorKind> {
public:
    /// The server answered `status` (non-2xx) and named the error `code`.
    static KeloError rejected(int status, std::string code);
    /// A non-2xx answer without an error code, or a service the back end does not offer (404).
    static KeloError http(int status);
    /// A successful answer did not decode; `what` names the part that could not be read.
    static KeloError decoding(std::string what);
    /// The request failed below HTTP; `what` says how.
    static KeloError transport(std::string what);
    /// A device reached through the platform failed; `sentence` is shown as it stands.
    static KeloError fabric(std::string sentence);
    static KeloError offline();
    static KeloError unauthorized();
    static KeloError invalidResponse();

    /// Texts of the transport case that KeloError::from produces.
    static constexpr std::string_view cancelledText = "cancelled";
    static constexpr std::string_view unreachableText = "the server could not be reached";

    /// Any failure as a KeloError, never failing: a KeloError unchanged, URL-loading failures
    /// as offline or transport, a cancellation as transport("cancelled"), anything else as
    /// transport with its own text.
    static KeloError from(std::exception_ptr failure);
    static KeloError from(const std::exception& failure);

    /// The whole-sentence message of a server error code (exact, case-sensitive match);
    /// nullopt for a code the table does not know.
    static std::optional<std::string> serverMessage(std::string_view code);

    /// The HTTP status of rejected and http; 0 otherwise.
    int status() const noexcept { return status_; }
    /// The server code of rejected, the text of decoding, transport and fabric; empty otherwise.
    const std::string& text() const noexcept { return text_; }

    /// The case and its values as code would spell them, for a status line that names the
    /// failure exactly: `rejected(status: 401, code: "invalid_credentials")`, `http(status: 404)`,
    /// `decoding("missing id")`, `offline`. Texts are quoted, with `"` and `\` escaped by a
    /// backslash and line breaks and tabs written as \n, \r and \t.
    std::string plainText() const;

    /// True exactly for transport("cancelled").
    bool isCancelled() const noexcept;

    bool operator==(const KeloError& other) const noexcept {
        return kind() == other.kind() && status_ == other.status_ && text_ == other.text_;
    }

private:
    KeloError(Kind kind, int status, std::string text);

    int status_;
    std::string text_;
};

} // namespace KeloAPIKit
