/*
 * Keeps the whole text in full_ and gives QLabel only a version cut in the middle to the current
 * width. New text, a resize and a font or style change all lead to fit(), which cuts afresh from
 * full_, so widening brings characters back.
 */
#include "Tessaly/app/widgets/ElidedLabel.hpp"

#include "Tessaly/app/widgets/PlainToolTip.hpp"

#include <QEvent>
#include <QResizeEvent>

namespace TessalyApp {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    PlainToolTip::set(this, text);
    fit();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    // Measured from full_, as the text QLabel holds may already be cut.
    return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new font or style sheet changes what fits.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
}

void ElidedLabel::fit() {
    const int room = contentsRect().width();
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, room));
}

} // namespace TessalyApp
