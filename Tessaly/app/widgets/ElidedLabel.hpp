#pragma once

#include <QLabel>

namespace TessalyApp {

/// A one-line label for a path: when the whole text does not fit its width it shows the
/// beginning and the end with "…" between them, so the folder's own name stays readable, and
/// its tooltip holds the whole text. It asks for no width of its own. The text is drawn as it
/// is, never as markup. Main thread only.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString full_;
};

} // namespace TessalyApp
