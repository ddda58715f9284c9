#include "platform/account/PasskeyRegistrationChallenge.hpp"

#include "platform/account/PasskeyWire.hpp"

namespace KeloAPIKit {
namespace {

// The relying party's "name" is neither read nor written.
struct RelyingParty {
    std::optional<std::string> id;
    static constexpr auto fields() { return std::tuple{Support::Field{"id", &RelyingParty::id}}; }
};

struct User {
    std::string id;
    std::string name;
    std::optional<std::string> displayName;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &User::id}, Support::Field{"name", &User::name},
                          Support::Field{"displayName", &User::displayName}};
    }
};

struct SelectionEnvelope {
    std::optional<std::string> userVerification;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"userVerification", &SelectionEnvelope::userVerification}};
    }
};

struct Options {
    std::string challenge;
    RelyingParty rp;
    User user;
    std::optional<std::vector<PasskeyLoginChallenge::AllowedCredential>> excludeCredentials;
    std::optional<SelectionEnvelope> authenticatorSelection;
    std::optional<std::int64_t> timeout;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"challenge", &Options::challenge},
                          Support::Field{"rp", &Options::rp},
                          Support::Field{"user", &Options::user},
                          Support::Field{"excludeCredentials", &Options::excludeCredentials},
                          Support::Field{"authenticatorSelection", &Options::authenticatorSelection},
                          Support::Field{"timeout", &Options::timeout}};
    }
};

} // namespace

nlohmann::ordered_json PasskeyRegistrationChallenge::toJSON() const {
    Options options{challenge, {rpId}, {userId, userName, userDisplayName}, excludeCredentials, std::nullopt, timeout};
    if (userVerification) options.authenticatorSelection = SelectionEnvelope{userVerification};
    return writePasskeyOptions(options);
}

PasskeyRegistrationChallenge PasskeyRegistrationChallenge::fromJSON(const nlohmann::json& json,
                                                                     const Support::CodingPath& at) {
    const auto options = readPasskeyOptions<Options>(json, at);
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
