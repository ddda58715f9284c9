#pragma once

#include "platform/account/PasskeyAttestationPayload.hpp"
#include "support/coding/Field.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The body that finishes adding a passkey: {"credential": the attestation's written form,
/// "nickname": the name the user gave it}. Never carries an empty "nickname". Written only.
class PasskeyRegisterFinishBody {
public:
    /// An empty nickname is kept as none.
    PasskeyRegisterFinishBody(PasskeyAttestationPayload credential, std::optional<std::string> nickname);

    const PasskeyAttestationPayload& credential() const { return credential_; }
    const std::optional<std::string>& nickname() const { return nickname_; }

    bool operator==(const PasskeyRegisterFinishBody&) const = default;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"credential", &PasskeyRegisterFinishBody::credential_},
                          Support::Field{"nickname", &PasskeyRegisterFinishBody::nickname_}};
    }

    /// The written form as a tree.
    JSONValue jsonObject() const;

private:
    PasskeyAttestationPayload credential_;
    std::optional<std::string> nickname_;
};

} // namespace KeloAPIKit
