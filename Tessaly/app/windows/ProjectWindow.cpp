#include "Tessaly/app/windows/ProjectWindow.hpp"

#include "Tessaly/app/faces/DeliverFace.hpp"
#include "Tessaly/app/faces/PrintFace.hpp"
#include "Tessaly/app/faces/SessionFace.hpp"
#include "Tessaly/app/shell/Bind.hpp"
#include "Tessaly/app/shell/Redraw.hpp"
#include "Tessaly/app/widgets/ToastBanner.hpp"
#include "Tessaly/app/windows/ConnectionPill.hpp"
#include "Tessaly/app/windows/MainMenu.hpp"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace TessalyApp {

using TessalyModel::AppModel;

ProjectWindow::ProjectWindow(AppModel& model, Support::MainExecutor& executor, ShellActions actions,
                             MainMenu* menu, QWidget* parent)
    : QMainWindow(parent), model_(model), actions_(std::move(actions)), faces_(new QButtonGroup(this)) {
    setWindowTitle("Tessaly");
    setObjectName("project");
    resize(1080, 680);
    setMinimumSize(900, 560);
    if (menu) {
        menuBar()->addMenu(menu);
        menu->reachFrom(this);
    }

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 8, 14, 8);
    header->setSpacing(14);
    auto* picker = new QWidget(content);
    picker->setFixedWidth(300);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    const char* titles[] = {"Session", "Print", "Deliver"};
    for (const auto face : AppModel::allFaces) {
        auto* button = new QPushButton(titles[static_cast<int>(face)], picker);
        button->setCheckable(true);
        faces_->addButton(button, static_cast<int>(face));
        segments->addWidget(button);
    }
    faces_->setExclusive(true);
    header->addWidget(picker);
    header->addStretch(1);
    header->addWidget(new ConnectionPill(model, content));
    auto* spec = new QPushButton("Spec Sheet", content);
    header->addWidget(spec);
    column->addLayout(header);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_, 1);
    // The toast takes a row of its own below the face while it shows, so it never hides a
    // control or the log the face shows at its bottom.
    toast_ = new ToastBanner(model.toast, executor, content);
    toast_->onForget([this](const std::string& place) { askToForget(place); });
    auto* toastRow = new QHBoxLayout;
    toastRow->setContentsMargins(20, 0, 20, 12);
    toastRow->addStretch(1);
    toastRow->addWidget(toast_);
    toastRow->addStretch(1);
    column->addLayout(toastRow);
    setCentralWidget(content);

    connect(faces_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.face = static_cast<AppModel::Face>(id); });
    connect(spec, &QPushButton::clicked, this, [this] {
        if (actions_.openSpec) actions_.openSpec();
    });
    TessalyApp::bind(model.face, this, [this](AppModel::Face face) {
        faces_->button(static_cast<int>(face))->setChecked(true);
        // A face may be the one switching (Deliver's "Print again"): it is replaced once its
        // own handler has returned.
        QMetaObject::invokeMethod(
            this, [this] { showFace(model_.face.get()); }, Qt::QueuedConnection);
    });
    showFace(model.face.get());
    (new Redraw(this, [this] { placeToast(); }))->on(model.toast);
}

ProjectWindow::~ProjectWindow() = default;

void ProjectWindow::askToForget(const std::string& place) {
    // Asked once the record is read, on the worker (the state folder may be on a share), over the
    // window: a face switch meanwhile leaves the question standing. The record is read then, as
    // it is kept then.
    model_.recordKeptFor(place, [window = QPointer<ProjectWindow>(this),
                                 place](const std::optional<TessalyCore::PlacementRecord>& record) {
        if (!window) return;
        auto& model = window->model_;
        if (!record) {
            // Gone meanwhile (carried out, or forgotten from elsewhere): forgetting says so.
            model.forgetDelivery(place);
            return;
        }
        if (DeliverFace::askToForget(*record, model.runs.get(), window)) model.forgetDelivery(record->place);
    });
}

QAbstractButton* ProjectWindow::faceButton(AppModel::Face face) const {
    return faces_->button(static_cast<int>(face));
}

void ProjectWindow::showFace(AppModel::Face face) {
    if (shown_ == face) return;
    shown_ = face;
    delete face_; // and with it the face's own state: switches, selection
    switch (face) {
    case AppModel::Face::session:
        face_ = new SessionFace(model_);
        break;
    case AppModel::Face::print:
        face_ = new PrintFace(model_);
        break;
    case AppModel::Face::deliver: {
        auto* deliver = new DeliverFace(model_);
        // Offered only on a line about one place of a delivery, and only while the engineer's
        // record holds an interrupted delivery there: elsewhere there is nothing to forget.
        deliver->addRowActions([this](QMenu& menu, const DeliverFace::RowHit& hit) {
            if (hit.place.empty()) return;
            if (!model_.isRecordKept(hit.place)) return;
            menu.addAction("Forget Tessaly's Record…", this, [this, place = hit.place] { askToForget(place); });
        });
        face_ = deliver;
        break;
    }
    }
    body_->addWidget(face_);
}

void ProjectWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Installed anew each time the window appears; it stays after the window closes.
    model_.openSpecWindow = actions_.openSpec;
    placeToast();
}

void ProjectWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeToast();
}

void ProjectWindow::placeToast() {
    const auto* content = centralWidget();
    toast_->fitInto(std::max(content->width() - 40, 100));
}

} // namespace TessalyApp
