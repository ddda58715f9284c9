/*
 * Sorts the sign-in answer into one of three cases by trying record shapes in turn on the same
 * JSON. The two demands are read leniently and the token pair strictly, so an answer that fits
 * nothing is reported with the token pair's error.
 */
#include "platform/account/LoginOutcome.hpp"

#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {
namespace {

struct MFABody {
    bool mfaRequired = false;
    std::string mfaToken;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"mfa_required", &MFABody::mfaRequired},
                          Support::Field{"mfa_token", &MFABody::mfaToken}};
    }
};

// Only "must_claim" is needed for the shape to read; the other two may be absent.
struct ClaimBody {
    bool mustClaim = false;
    std::optional<std::string> redirect;
    std::optional<std::string> userId;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"must_claim", &ClaimBody::mustClaim},
                          Support::Field{"redirect", &ClaimBody::redirect},
                          Support::Field{"user_id", &ClaimBody::userId}};
    }
};

// A demand that does not read (a key missing or of the wrong type) counts as no demand.
template <class Record> std::optional<Record> readIfPossible(const nlohmann::json& json, const Support::CodingPath& at) {
    try {
        return Support::RecordCoder::read<Record>(json, at, platformCoding);
    } catch (const Support::CodingError&) {
        return std::nullopt;
    }
}

} // namespace

LoginOutcome LoginOutcome::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    // The shape must read and its flag must be true: {"mfa_required": false, "mfa_token": "x"}
    // reads but falls through to the next case.
    if (const auto body = readIfPossible<MFABody>(json, at); body && body->mfaRequired)
        return mfaRequired(body->mfaToken);
    if (const auto body = readIfPossible<ClaimBody>(json, at); body && body->mustClaim)
        return mustClaim(body->redirect.value_or("/claim"), body->userId);
    return authenticated(Support::RecordCoder::read<KeloTokens>(json, at, platformCoding));
}

template <> LoginOutcome decodeAnswer<LoginOutcome>(std::string_view body) {
    // Parsed outside the `try`, which converts only the coding errors of `fromJSON`.
    const nlohmann::json json = parseAnswer(body);
    try {
        return LoginOutcome::fromJSON(json, {});
    } catch (const Support::CodingError& failure) {
        throw KeloError::decoding(describeDecodingError(failure));
    }
}

} // namespace KeloAPIKit
