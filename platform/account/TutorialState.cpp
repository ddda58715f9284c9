/*
 * Derives the tutorial's phase from its state text and converts the record to and from JSON. Both
 * directions walk one tuple that pairs each key with a member, so a field added there is read and
 * written alike. Reading starts from an empty record and fills in only what fits.
 */
#include "platform/account/TutorialState.hpp"

#include "support/coding/Field.hpp"

#include <tuple>

namespace KeloAPIKit {
namespace {

// The keys, listed once for both directions. Not named fields(): the record codes itself, so
// that one bad key cannot fail the profile around it.
constexpr auto tutorialKeys() {
    using T = TutorialState;
    return std::tuple{Support::Field{"state", &T::state},
                      Support::Field{"choice", &T::choice},
                      Support::Field{"conversation_id", &T::conversationId},
                      Support::Field{"artifact_kind", &T::artifactKind},
                      Support::Field{"artifact_id", &T::artifactId},
                      Support::Field{"artifact_url", &T::artifactUrl},
                      Support::Field{"started_at", &T::startedAt},
                      Support::Field{"completed_at", &T::completedAt},
                      Support::Field{"required", &T::isRequiredFlag}};
}

// Covers only the two value types in `tutorialKeys`; a field of any other type would be tested as
// a string, so it needs its own branch here.
template <class Value> bool holdsType(const nlohmann::json& json) {
    if constexpr (std::is_same_v<Value, bool>) return json.is_boolean();
    else return json.is_string();
}

} // namespace

TutorialState::Phase TutorialState::phase() const {
    // An absent state compares unequal to any text, so it needs no check of its own. The match is
    // exact: "Completed" counts as notStarted.
    if (state == "completed") return Phase::completed;
    if (state == "in_progress") return Phase::inProgress;
    return Phase::notStarted;
}

bool TutorialState::needsTutorial() const {
    return phase() != Phase::completed || isRequiredFlag.value_or(false);
}

nlohmann::ordered_json TutorialState::toJSON() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Visits the fields in the order of `tutorialKeys`, which is thus the order of the written
    // keys. Both branches are void so that the conditional has one type.
    std::apply([&](const auto&... field) { ((this->*(field.member) ? void(object[std::string(field.name)] = *(this->*(field.member))) : void()), ...); },
               tutorialKeys());
    return object;
}

TutorialState TutorialState::fromJSON(const nlohmann::json& json, const Support::CodingPath&) {
    TutorialState tutorial;
    if (!json.is_object()) return tutorial;
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    using Value = typename std::remove_cvref_t<decltype(tutorial.*(field.member))>::value_type;
                    const auto found = json.find(std::string(field.name));
                    // The type is tested before `get`, which would throw on a mismatch. With
                    // {"state": 5, "choice": "a"}, only `choice` is set.
                    if (found != json.end() && holdsType<Value>(*found)) tutorial.*(field.member) = found->template get<Value>();
                }(),
                ...);
        },
        tutorialKeys());
    return tutorial;
}

} // namespace KeloAPIKit
