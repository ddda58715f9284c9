/*
 * Edits a copy of one Spec Sheet row in a modal form. Three helpers each build a labelled input
 * and tie it to a member of the row through a member pointer, so an edit is written into the copy
 * at once. Save emits the copy and closes the dialog; Cancel closes it and the edits are dropped
 * with it. The order of the helper calls in the constructor is the order of the form's lines.
 */
#include "Tessaly/app/faces/SpecRowEditor.hpp"

#include "Tessaly/app/widgets/OptionalNumberField.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace TessalyApp {

namespace {

// The two overloads let picker() make item texts for strings and numbers alike. They must stand
// above that template, as the integer overload is not found otherwise.
QString shown(const std::string& text) {
    return QString::fromStdString(text);
}
QString shown(std::int64_t number) {
    return QString::number(number);
}

} // namespace

SpecRowEditor::SpecRowEditor(TessalyCore::SpecRow row, QWidget* parent)
    : QDialog(parent), row_(std::move(row)), form_(new QFormLayout) {
    setWindowTitle("Spec Sheet row");
    setModal(true);
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    // Gives the form layout, created without a parent, its owner.
    layout->addLayout(form_);

    using Row = TessalyCore::SpecRow;
    text("Id (slug)", &Row::id);
    text("Target", &Row::target);
    picker<std::string>("Kind", &Row::kind,
                        {"platform", "broadcast", "mastering", "label", "client", "sync"});
    picker<std::string>("File", &Row::fileType, {"WAV", "AIFF", "MP3"});
    picker<std::int64_t>("Sample rate", &Row::sampleRate, {44100, 48000, 88200, 96000, 176400, 192000});
    picker<std::int64_t>("Bit depth", &Row::bitDepth, {16, 24, 32});
    number("Integrated LUFS", &Row::integratedLUFS);
    number("Tolerance LU", &Row::toleranceLU);
    number("True peak max dBTP", &Row::truePeakMaxDBTP);
    number("Headroom dBTP (limiter-off rows)", &Row::headroomDBTP);
    text("Naming pattern", &Row::namingPattern);
    text("Folder pattern", &Row::folderPattern);
    text("Notes", &Row::notes);
    text("Source URL", &Row::sourceURL);
    text("Last verified (yyyy-MM-dd)", &Row::lastVerified);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    auto* save = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
    save->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The row is sent before the dialog closes; the rejected path above sends nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Q_EMIT saved(row_);
        accept();
    });
}

QLineEdit* SpecRowEditor::text(const QString& label, std::string TessalyCore::SpecRow::*field) {
    auto* edit = new QLineEdit(shown(row_.*field), this);
    edit->setAccessibleName(label);
    // textEdited reports the user's typing and not changes made in code. The member pointer is
    // captured by value, as the parameter is gone when the signal comes.
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString& text) { row_.*field = text.toStdString(); });
    form_->addRow(label, edit);
    return edit;
}

// Works like text() for members that may have no value: nullopt is shown and stored as it comes.
OptionalNumberField* SpecRowEditor::number(const QString& label,
                                           std::optional<double> TessalyCore::SpecRow::*field) {
    auto* edit = new OptionalNumberField(this);
    edit->setAccessibleName(label);
    edit->setValue(row_.*field);
    connect(edit, &OptionalNumberField::edited, this,
            [this, field](std::optional<double> value) { row_.*field = value; });
    form_->addRow(label, edit);
    return edit;
}

// Ties a fixed set of choices to one member; the item index is also the index into the choices.
template <class Value>
QComboBox* SpecRowEditor::picker(const QString& label, Value TessalyCore::SpecRow::*field,
                                 const std::vector<Value>& choices) {
    auto* box = new QComboBox(this);
    box->setAccessibleName(label);
    for (const auto& choice : choices)
        box->addItem(shown(choice));
    // A value outside the choices shows no choice and stays until one is picked.
    const auto at = std::find(choices.begin(), choices.end(), row_.*field);
    // A sample rate of 48000 is the second choice and gives index 1. A rate of 32000 is not found
    // and gives -1, while the row keeps 32000.
    box->setCurrentIndex(at == choices.end() ? -1 : static_cast<int>(at - choices.begin()));
    // The choices are copied into the handler because the constructor passes temporary lists. A
    // user's pick has a valid index, so -1 doesn't arrive here.
    connect(box, &QComboBox::activated, this,
            [this, field, choices](int index) { row_.*field = choices[static_cast<std::size_t>(index)]; });
    form_->addRow(label, box);
    return box;
}

// Kind, file type, sample rate and bit depth must be among the constructor's choices, or the
// pickers would open blank on a new row.
TessalyCore::SpecRow SpecRowEditor::newRow() {
    TessalyCore::SpecRow row;
    row.id = "new-row";
    row.target = "New target";
    row.kind = "client";
    row.fileType = "WAV";
    row.sampleRate = 48000;
    row.bitDepth = 24;
    // The form has no input for this, so the value set here passes through the editor unchanged.
    row.channels = 2;
    row.toleranceLU = 1.0;
    row.truePeakMaxDBTP = -1.0;
    row.namingPattern = "{artist} - {title} - {version} - {rate}k{bits}";
    row.folderPattern = "{client}/{artist}/{title}/{date}";
    return row;
}

} // namespace TessalyApp
