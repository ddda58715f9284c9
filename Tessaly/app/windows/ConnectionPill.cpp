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
    TessalyApp::bind(model.ptsl, this, [this](const TessalyModel::AppModel::PTSLState& ptsl) { draw(ptsl); });
}

void ConnectionPill::draw(const TessalyModel::AppModel::PTSLState& ptsl) {
    // Green only while the pill names a session: a connection that lost its session (the DAW
    // restarted) reads "not connected" and shows so in its colour too.
    const bool facts = ptsl.isConnected && ptsl.session;
    dot_->setStyleSheet(QString("background: %1; border-radius: 4px;").arg(facts ? "#34a853" : "#d93025"));
    dot_->setProperty("connected", facts);
    text_->setText(QString::fromStdString(facts ? FaceText::sessionFacts(*ptsl.session, ptsl.version)
                                                : FaceText::notConnected(ptsl.error)));
    connect_->setVisible(!facts);
}

} // namespace TessalyApp
