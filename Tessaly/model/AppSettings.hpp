#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace TessalyModel {

/// Where the application's settings live between launches: texts and flags under keys. The
/// desktop shell keeps them in its settings file; tests use MemorySettings. Main thread only.
class AppSettings {
public:
    static constexpr std::string_view defaultStemsFolderKey = "defaultStemsFolder";
    static constexpr std::string_view defaultDeliveryRootKey = "defaultDeliveryRoot";
    static constexpr std::string_view paletteHotkeyKey = "paletteHotkey";
    static constexpr std::string_view showDockIconKey = "showDockIcon";
    static constexpr std::string_view engineerNameKey = "engineerName";
    static constexpr std::string_view selectedPrintListKey = "selectedPrintList";
    /// Seconds the DAW may leave a request unanswered (see AppModel::ptslAnswerLimit).
    static constexpr std::string_view ptslAnswerLimitKey = "ptslAnswerLimit";

    virtual ~AppSettings() = default;

    /// The text stored under `key`; nullopt when none is (or the value is no text).
    virtual std::optional<std::string> text(std::string_view key) const = 0;
    virtual void setText(std::string_view key, std::string value) = 0;
    /// The flag stored under `key`; nullopt when none is (or the value is no flag).
    virtual std::optional<bool> flag(std::string_view key) const = 0;
    virtual void setFlag(std::string_view key, bool value) = 0;
};

} // namespace TessalyModel
