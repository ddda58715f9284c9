#include "platform/account/PasskeyLoginChallenge.hpp"

#include "platform/account/PasskeyWire.hpp"
#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {
namespace {

// The members themselves, coded by the field list; the record's own coding adds the wrapper.
struct Options : PasskeyLoginChallenge {};

} // namespace

nlohmann::ordered_json PasskeyLoginChallenge::toJSON() const {
    return writePasskeyOptions(Options{*this});
}

PasskeyLoginChallenge PasskeyLoginChallenge::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    return readPasskeyOptions<Options>(json, at);
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::PasskeyLoginChallenge::AllowedCredential>;
