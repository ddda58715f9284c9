/*
 * Maps the flat registration challenge to the nested shape used on the wire and back. Local
 * records mirror the nested objects; their field lists name the keys and set the order of writing.
 * `toJSON` fills these records and `fromJSON` flattens them, while the shared helpers deal with
 * the "publicKey" wrapper.
 */
#include "platform/account/PasskeyRegistrationChallenge.hpp"

#include "platform/account/PasskeyWire.hpp"

namespace KeloAPIKit {
namespace {

// The relying party's "name" is neither read nor written.
struct RegistrationRelyingParty {
    std::optional<std::string> id;
    static constexpr auto fields() { return std::tuple{Support::Field{"id", &RegistrationRelyingParty::id}}; }
};

// Id and name are required, so an options object whose user lacks either does not read.
struct RegistrationUser {
    std::string id;
    std::string name;
    std::optional<std::string> displayName;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &RegistrationUser::id},
                          Support::Field{"name", &RegistrationUser::name},
                          Support::Field{"displayName", &RegistrationUser::displayName}};
    }
};

struct RegistrationSelection {
    std::optional<std::string> userVerification;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"userVerification", &RegistrationSelection::userVerification}};
    }
};

struct RegistrationOptions {
    std::string challenge;
    // Not optional, unlike the id inside it: that is why "rp" must be present even when it is
    // empty.
    RegistrationRelyingParty rp;
    RegistrationUser user;
    // Optional around the list, so an absent list and an empty one stay distinct.
    std::optional<std::vector<PasskeyLoginChallenge::AllowedCredential>> excludeCredentials;
    std::optional<RegistrationSelection> authenticatorSelection;
    std::optional<std::int64_t> timeout;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"challenge", &RegistrationOptions::challenge},
                          Support::Field{"rp", &RegistrationOptions::rp},
                          Support::Field{"user", &RegistrationOptions::user},
                          Support::Field{"excludeCredentials", &RegistrationOptions::excludeCredentials},
                          Support::Field{"authenticatorSelection",
                                         &RegistrationOptions::authenticatorSelection},
                          Support::Field{"timeout", &RegistrationOptions::timeout}};
    }
};

} // namespace

nlohmann::ordered_json PasskeyRegistrationChallenge::toJSON() const {
    // Filled by position. The selection starts out as none, and the next step adds it only when
    // there is something to put in it.
    RegistrationOptions options{challenge, {rpId}, {userId, userName, userDisplayName},
                                excludeCredentials, std::nullopt, timeout};
    // Without this test an absent requirement would be written as an empty
    // "authenticatorSelection" object.
    if (userVerification) options.authenticatorSelection = RegistrationSelection{userVerification};
    return writePasskeyOptions(options);
}

PasskeyRegistrationChallenge PasskeyRegistrationChallenge::fromJSON(const nlohmann::json& json,
                                                                     const Support::CodingPath& at) {
    const auto options = readPasskeyOptions<RegistrationOptions>(json, at);
    // Positional again, in the order of the challenge's members. A missing selection and one
    // without "userVerification" both give none, so an answer with "authenticatorSelection": {} is
    // written back without that key.
    return PasskeyRegistrationChallenge{
        options.challenge,
        options.rp.id,
        options.user.id,
        options.user.name,
        options.user.displayName,
        options.excludeCredentials,
        options.authenticatorSelection ? options.authenticatorSelection->userVerification : std::nullopt,
        options.timeout};
}

} // namespace KeloAPIKit
