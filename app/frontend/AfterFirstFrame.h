#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Runs work once the window has painted its first frame, so that what the
// first frame does not need never delays it.
class AfterFirstFrame : public QObject {
    Q_OBJECT
public:
    static void run(QWidget* window, std::function<void()> work);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AfterFirstFrame(QWidget* window, std::function<void()> work);
    QPointer<QWidget> _window;
    std::function<void()> _work;
    bool _posted = false;
};
