/*
 * Lays a label over a whole window, as a child of that window, and lets it delete itself once its
 * single-shot timer ends. It filters the window's events to follow each resize. The pointer that
 * callers get is valid only until then, so it must not be kept longer.
 */
#include "frontend/pages/settings/SettingsSnackBar.h"

#include "helpers/Config.h"

#include <QEvent>

#include <algorithm>

SettingsSnackBar* SettingsSnackBar::show(QWidget* context, const QString& text, int durationMs, int bottomSpace)
{
    SettingsSnackBar* bar = show(context, text, durationMs);
    if (bar) {
        // The constructor has already placed the bar with the default space, so it has to be
        // placed again.
        bar->_bottomSpace = bottomSpace;
        bar->_place();
    }
    return bar;
}

SettingsSnackBar* SettingsSnackBar::show(QWidget* context, const QString& text, int durationMs)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    auto* bar = new SettingsSnackBar(window, text, durationMs);
    // The static show() overloads hide QWidget::show(), so the base class is named.
    bar->QLabel::show();
    bar->raise();
    return bar;
}

SettingsSnackBar::SettingsSnackBar(QWidget* window, const QString& text, int durationMs) : QLabel(window)
{
    setObjectName(QStringLiteral("settingsSnackBar"));
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setFont(Config::p().font);
    setContentsMargins(16, 0, 16, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 4px; }")
                      .arg(Config::secondaryColor().name()));
    _place();
    window->installEventFilter(this);
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
    });
    _timer.start(durationMs);
}

void SettingsSnackBar::_place()
{
    const QWidget* w = parentWidget();
    if (!w)
        return;
    // In a window of 800 x 600 the bar lies at y = 600 - 20 - 48 = 532 and is 800 - 132 = 668
    // wide. Below a width of 132 it gets the width 0, not a negative one.
    setGeometry(kSideSpace, w->height() - _bottomSpace - kHeight, std::max(0, w->width() - 2 * kSideSpace), kHeight);
}

bool SettingsSnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    return QLabel::eventFilter(watched, event);
}
