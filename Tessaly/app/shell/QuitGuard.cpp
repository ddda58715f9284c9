/*
 * Decides between quitting at once, staying, and cancelling the print first. A request asks only
 * while the model reports a print, and checks the model again after the answer. Cancelling leaves
 * the quit to an observer of isPrinting, which runs it when the value turns false. On each path
 * quitting_ is set before quit_ runs, and it is not cleared again.
 */
#include "Tessaly/app/shell/QuitGuard.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace TessalyApp {

QuitGuard::QuitGuard(TessalyModel::AppModel& model, Question ask, std::function<void()> quit)
    : model_(model), ask_(std::move(ask)), quit_(std::move(quit)) {}

void QuitGuard::request() {
    // The question may run its own event loop, as a message box does, so a second request can
    // arrive inside ask_().
    if (quitting_ || asking_) return;
    if (!model_.isPrinting.get()) {
        quitOnce();
        return;
    }
    asking_ = true;
    const Answer answer = ask_();
    asking_ = false;
    if (answer == Answer::keepPrinting || quitting_) return;
    // The print may have ended while the question was open.
    if (!model_.isPrinting.get()) {
        quitOnce();
        return;
    }
    quitting_ = true;
    // Subscribed before the cancel, so a print that stops within that call is still noticed.
    stopping_ = model_.isPrinting.observe([this](bool printing) {
        // The argument is the new state; isPrinting itself is stored only after its observers have
        // run.
        if (printing) return;
        stopping_.cancel();
        quit_();
    });
    model_.cancelPrintToQuit();
}

void QuitGuard::quitOnce() {
    quitting_ = true;
    quit_();
}

QuitGuard::Answer QuitGuard::askInMessageBox(QWidget* parent, Support::Published<bool>* printing) {
    QMessageBox box(QMessageBox::Question, "Quit Tessaly", "A print is running.", QMessageBox::NoButton, parent);
    box.setObjectName("quitWhilePrinting");
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText("Cancel it and quit, or keep printing? A cancelled print keeps the versions "
                           "already printed and un-mutes what it muted. Should Pro Tools not answer, those "
                           "tracks stay muted and noted: the next print of the session asks whether to take "
                           "them back.");
    auto* cancel = box.addButton("Cancel and Quit", QMessageBox::DestructiveRole);
    auto* keep = box.addButton("Keep Printing", QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    // Escape or closing the box counts as this button, so a dismissed question cancels nothing.
    box.setEscapeButton(keep);
    const auto becomePlain = [&] {
        box.setText("The print has finished.");
        box.setInformativeText("Quit Tessaly now?");
        cancel->setText("Quit");
        keep->setText("Don't Quit");
    };
    Support::Subscription ended;
    if (printing) {
        if (!printing->get()) becomePlain();
        ended = printing->observe([&](bool now) {
            if (!now) becomePlain();
        });
    }
    box.exec();
    return box.clickedButton() == cancel ? Answer::cancelAndQuit : Answer::keepPrinting;
}

} // namespace TessalyApp
