#pragma once

#include <QLineEdit>
#include <optional>
#include <string>

namespace TessalyApp {

/// A text field for an optional number. The shown text is the number's shortest decimal text
/// with a fractional part (-14 shows "-14.0"), empty for none. Every edit reads the whole text
/// as one number in the C locale; an empty text, leading white space, characters left over,
/// or a text that is no finite number (JSON holds no "inf" or "nan") leaves the value empty.
/// Main thread only.
class OptionalNumberField : public QLineEdit {
    Q_OBJECT
public:
    explicit OptionalNumberField(QWidget* parent = nullptr);

    std::optional<double> value() const { return value_; }

    /// Shows `value` without announcing it as an edit.
    void setValue(std::optional<double> value);

    /// The value a typed text stands for. Pure.
    static std::optional<double> parse(const std::string& text);
    /// The text shown for a value. Pure.
    static std::string format(double value);

Q_SIGNALS:
    /// The user changed the text; `value` is what it now reads as.
    void edited(std::optional<double> value);

private:
    std::optional<double> value_;
};

} // namespace TessalyApp
