#pragma once
// Drives a modal dialog from inside its own event loop: the action runs once
// on the active modal widget as soon as there is one. A dialog the action
// leaves open (a failed check returns early) is closed, so a failure never hangs.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace bctest {

// Returns the watching timer; delete it to stop watching when no dialog came.
inline QPointer<QTimer> WhenModal(std::function<void(QWidget*)> action, QWidget* notThis = nullptr)
{
    auto* timer = new QTimer(QCoreApplication::instance());  // a watch that never fires goes with the application
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, notThis, action = std::move(action)] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog == notThis || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        QPointer<QWidget> guard(dialog);
        action(dialog);
        if (guard && guard->isVisible())
            guard->close();
    });
    timer->start();
    return timer;
}

}  // namespace bctest
