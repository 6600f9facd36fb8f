/*
 * Shows a text in a frameless tooltip window and closes it by a timer. One static guarded pointer
 * holds the current label: show closes the old one first, and the pointer turns null when its
 * label is deleted.
 */
#include "helpers/PlainToolTip.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {

QPointer<QLabel>& tip()
{
    static QPointer<QLabel> label;
    return label;
}

} // namespace

void PlainToolTip::show(QWidget* anchor, const QPoint& globalPos, const QString& text, int durationMs,
                        const Style& style)
{
    hide();
    auto* label = new QLabel(anchor, Qt::ToolTip | Qt::FramelessWindowHint);
    label->setAttribute(Qt::WA_DeleteOnClose);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(97, 97, 97, 230); color: white;"
                                        " border-radius: 4px; padding: %1px; font-weight: %2; }")
                             .arg(style.padding)
                             .arg(style.bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    label->adjustSize();
    label->move(globalPos);
    label->show();
    tip() = label;
    QPointer<QLabel> guard(label);
    // The label is the timer's context, so its deletion cancels the timeout, and the guard names
    // this label alone, never a later tooltip.
    QTimer::singleShot(durationMs, label, [guard] {
        if (guard)
            guard->close();
    });
}

void PlainToolTip::hide()
{
    if (tip())
        tip()->close();
    // Closing deletes the label later, through the event loop, so the pointer is cleared here at
    // once.
    tip() = nullptr;
}

QWidget* PlainToolTip::current()
{
    return tip();
}

QString PlainToolTip::currentText()
{
    return tip() ? tip()->text() : QString();
}
