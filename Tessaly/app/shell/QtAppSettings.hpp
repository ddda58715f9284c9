#pragma once

#include "Tessaly/model/AppSettings.hpp"

#include <QSettings>
#include <memory>

namespace TessalyApp {

/// The model's settings in the desktop's settings file: $XDG_CONFIG_HOME/Tessaly/Tessaly.conf.
/// Written through at once, so another start reads what this one set. Main thread only.
class QtAppSettings final : public TessalyModel::AppSettings {
public:
    /// Over the application's settings file (organisation and application name "Tessaly").
    QtAppSettings();
    /// Over a settings file of the test's.
    explicit QtAppSettings(const QString& file);

    std::optional<std::string> text(std::string_view key) const override;
    void setText(std::string_view key, std::string value) override;
    std::optional<bool> flag(std::string_view key) const override;
    void setFlag(std::string_view key, bool value) override;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace TessalyApp
