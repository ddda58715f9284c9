/*
 * Builds a column of three centred labels once, in the constructor, and holds no state afterwards.
 */
#include "Tessaly/app/faces/Placeholder.hpp"

#include "Tessaly/app/windows/Style.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace TessalyApp {

Placeholder::Placeholder(const QString& title, const QString& symbol, const QString& description,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName("placeholder");
    auto* column = new QVBoxLayout(this);
    // This stretch and its equal at the end share the spare height, which keeps the labels in the
    // middle.
    column->addStretch(1);
    auto* image = new QLabel(symbol, this);
    auto font = image->font();
    // Scaled from the label's own font, so 12 points become 36.
    font.setPointSizeF(font.pointSizeF() * 3);
    image->setFont(font);
    Style::tertiary(image);
    auto* heading = new QLabel(title, this);
    Style::headline(heading);
    auto* text = new QLabel(description, this);
    text->setWordWrap(true);
    Style::secondary(text);
    for (auto* label : {image, heading, text}) {
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addStretch(1);
}

} // namespace TessalyApp
