#pragma once

#include "Tessaly/model/AppSettings.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace TessalyModel {

/// Settings that last as long as the object: for tests and for a launch that must not touch
/// the user's settings.
class MemorySettings final : public AppSettings {
public:
    std::optional<std::string> text(std::string_view key) const override;
    void setText(std::string_view key, std::string value) override;
    std::optional<bool> flag(std::string_view key) const override;
    void setFlag(std::string_view key, bool value) override;

private:
    std::map<std::string, std::variant<std::string, bool>, std::less<>> values_;
};

} // namespace TessalyModel
