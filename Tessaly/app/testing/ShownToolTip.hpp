#pragma once

// What a tooltip shows, read as Qt's tooltip reads it: as markup whenever Qt takes the text for
// markup, else as it is.

#include <QString>
#include <QTextDocument>

namespace TessalyTest {

inline QString shownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace TessalyTest
