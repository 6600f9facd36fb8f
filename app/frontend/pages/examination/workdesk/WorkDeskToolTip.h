#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

// A tooltip that appears after the pointer has rested on a control for a
// while (500 ms on the desk), as plain text with an inner margin of 5. The
// control's own toolTip() carries the text; Qt's tooltip is not shown.
class WorkDeskToolTip : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 500;
    static constexpr int kShownMs = 2500;

    // Sets the text and follows the control (the helper lives as its child).
    static void attach(QWidget* control, const QString& text, int delayMs = kDelayMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WorkDeskToolTip(QWidget* control, int delayMs);
    void _show();

    QPointer<QWidget> _control;
    QTimer _timer;
};
