#pragma once

#include "core/sheet/SpecRow.hpp"

#include <QDialog>
#include <QMetaType>

class QComboBox;
class QFormLayout;
class QLineEdit;

namespace TessalyApp {

class OptionalNumberField;

/// The form sheet that edits one Spec Sheet row: a working copy that only Save hands on. It
/// checks nothing; the channel count has no control and keeps its value. Main thread only.
class SpecRowEditor : public QDialog {
    Q_OBJECT
public:
    explicit SpecRowEditor(TessalyCore::SpecRow row, QWidget* parent = nullptr);

    /// The working copy as edited so far.
    const TessalyCore::SpecRow& row() const { return row_; }

    /// The values "Add row" starts a new row with.
    static TessalyCore::SpecRow newRow();

Q_SIGNALS:
    /// Save was pressed; the dialog closes after this.
    void saved(const TessalyCore::SpecRow& row);

private:
    QLineEdit* text(const QString& label, std::string TessalyCore::SpecRow::*field);
    OptionalNumberField* number(const QString& label, std::optional<double> TessalyCore::SpecRow::*field);
    template <class Value>
    QComboBox* picker(const QString& label, Value TessalyCore::SpecRow::*field,
                      const std::vector<Value>& choices);

    TessalyCore::SpecRow row_;
    QFormLayout* form_;
};

} // namespace TessalyApp
