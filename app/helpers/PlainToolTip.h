#pragma once

#include <QPoint>
#include <QString>

class QWidget;

// A tooltip that shows its text as plain text (never as rich text) for a
// fixed time. One is shown at a time.
class PlainToolTip {
public:
    struct Style {
        bool bold = false;
        int padding = 5;
    };

    static void show(QWidget* anchor, const QPoint& globalPos, const QString& text, int durationMs,
                     const Style& style);
    static void show(QWidget* anchor, const QPoint& globalPos, const QString& text, int durationMs)
    {
        show(anchor, globalPos, text, durationMs, Style{});
    }
    static void hide();
    // The tooltip shown now, or nullptr.
    static QWidget* current();
    static QString currentText();
};
