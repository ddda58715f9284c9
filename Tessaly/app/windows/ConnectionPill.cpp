#include "Tessaly/app/windows/ConnectionPill.hpp"

#include "Tessaly/app/faces/FaceText.hpp"
#include "Tessaly/app/shell/Bind.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace TessalyApp {

ConnectionPill::ConnectionPill(TessalyModel::AppModel& model, QWidget* parent)
    : QWidget(parent), dot_(new QLabel(this)), text_(new QLabel(this)),
      connect_(new QPushButton("Connect", this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    dot_->setFixedSize(8, 8);
    text_->setTextFormat(Qt::PlainText);
    Style::caption(text_);
    Style::secondary(text_);
    Style::small(connect_);
    row->addWidget(dot_);
    row->addWidget(text_);
    row->addWidget(connect_);
    // Never disabled: a second press while one connect runs starts another. Each press says
    // what it got, so one that fails as the last did still shows it was tried.
    connect(connect_, &QPushButton::clicked, this, [&model] { model.connectPTSLAndSay(); });
    // Each value is drawn with the other as it stands: an observer sees the new value before it is stored.
    TessalyApp::bind(model.ptsl, this, [this, &model](const TessalyModel::AppModel::PTSLState& ptsl) {
        draw(ptsl, model.ptslWaiting.get());
    });
    TessalyApp::bind(model.ptslWaiting, this,
                     [this, &model](const std::optional<std::string>& waiting) { draw(model.ptsl.get(), waiting); });
}

void ConnectionPill::draw(const TessalyModel::AppModel::PTSLState& ptsl, const std::optional<std::string>& waiting) {
    // Green only while the pill names a session: a connection that lost its session (the DAW
    // restarted) reads "not connected" and shows so in its colour too. A request the DAW leaves
    // unanswered outweighs what its last answers said, and Connect stays at hand meanwhile.
    const bool facts = ptsl.isConnected && ptsl.session;
    const bool green = facts && !waiting;
    dot_->setStyleSheet(QString("background: %1; border-radius: 4px;")
                            .arg(waiting ? Style::orange : green ? "#34a853" : "#d93025"));
    dot_->setProperty("connected", green);
    dot_->setProperty("waiting", waiting.has_value());
    text_->setText(QString::fromStdString(waiting ? *waiting
                                          : facts ? FaceText::sessionFacts(*ptsl.session, ptsl.version)
                                                  : FaceText::notConnected(ptsl.error)));
    connect_->setVisible(!green);
}

} // namespace TessalyApp
