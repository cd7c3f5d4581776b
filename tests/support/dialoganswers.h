#pragma once
// Answering the Qt dialogs that the code under test opens, from the event loop, as a user
// would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace gwtest {

// The modal dialog of the given kind that is open now, or nullptr.
template <typename Dialog>
Dialog* OpenDialog() {
    if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) return d;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<Dialog*>(w); d != nullptr && d->isVisible()) return d;
    return nullptr;
}

// Waits (at most five seconds) in the event loop for the dialog that the code under test
// opens, then lets `answer` act on it. When none opens, every modal dialog is closed, so
// that a broken test fails instead of hanging.
template <typename Dialog>
void AnswerNext(std::function<void(Dialog&)> answer) {
    auto* poll = new QTimer();
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, answer] {
        if (Dialog* d = OpenDialog<Dialog>()) {
            poll->stop();
            poll->deleteLater();
            answer(*d);
        } else if (++*tries > 500) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no dialog opened";
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
    });
    poll->start(10);
}

}  // namespace gwtest
