#pragma once

#include "support/coding/CodingPath.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace KeloAPIKit {

/// The onboarding tutorial as the server reports it inside the profile. Every field is optional
/// and reading never fails: a value that is not an object reads as all fields absent, and each
/// key that is missing, null or of the wrong type leaves only its own field absent.
struct TutorialState {
    enum class Phase { notStarted, inProgress, completed };

    /// Normally a phase's raw value ("not_started", "in_progress", "completed").
    std::optional<std::string> state;
    std::optional<std::string> choice;
    std::optional<std::string> conversationId;
    std::optional<std::string> artifactKind;
    std::optional<std::string> artifactId;
    std::optional<std::string> artifactUrl;
    /// The server's texts, not read as dates.
    std::optional<std::string> startedAt;
    std::optional<std::string> completedAt;
    /// The key "required".
    std::optional<bool> isRequiredFlag;

    bool operator==(const TutorialState&) const = default;

    /// "completed" and "in_progress" name their phases; anything else, or no state, is notStarted.
    Phase phase() const;
    bool isCompleted() const { return phase() == Phase::completed; }
    /// Still to be shown: always before completion, afterwards only when the server requires it.
    bool needsTutorial() const;

    /// Writes only the fields that hold a value.
    nlohmann::ordered_json toJSON() const;
    static TutorialState fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

} // namespace KeloAPIKit
