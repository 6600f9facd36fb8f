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
    // The same for one page: the work runs once after the page (or a widget
    // inside it) has been painted, and never when the page goes first.
    static void follow(QWidget* page, std::function<void()> work);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AfterFirstFrame(QWidget* window, std::function<void()> work, bool followsPage = false);
    QPointer<QWidget> _window;
    bool _followsPage = false;
    std::function<void()> _work;
    bool _posted = false;
};
