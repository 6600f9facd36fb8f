/*
 * Shows a folder path and lets the user choose another. Hovering starts a single-shot timer whose
 * timeout shows the tooltip; leaving or picking stops it. pick() asks the platform's chooser,
 * starting at the current path, and hands the result to the callback. The row does not change its
 * own path: the owner has to build a new row to show the choice.
 */
#include "helpers/FolderPickRow.h"

#include "backend/util/Logger.h"
#include "helpers/Config.h"
#include "helpers/FolderPathRule.h"
#include "helpers/Fonts.h"
#include "helpers/MarqueeText.h"
#include "helpers/PlainToolTip.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPointer>

FolderPickRow::FolderPickRow(std::function<void(const QString&)> onPicked, const QString& path, QWidget* parent)
    : QWidget(parent), _onPicked(std::move(onPicked)), _path(path)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(10);
    _marquee = new MarqueeText(path, this);
    _marquee->setFont(Config::p().font);
    layout->addWidget(_marquee, 1);
    layout->addWidget(Fonts::iconLabel(QStringLiteral("folder"), 24, Config::primaryColor(), this));
    setMinimumHeight(50);

    _tooltipWait.setSingleShot(true);
    _tooltipWait.setInterval(kTooltipWaitMs);
    connect(&_tooltipWait, &QTimer::timeout, this, [this] {
        PlainToolTip::Style style;
        style.bold = true;
        style.padding = 5;
        PlainToolTip::show(this, mapToGlobal(QPoint(0, height())), _path, kTooltipShowMs, style);
    });
}

void FolderPickRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    _tooltipWait.start();
}

void FolderPickRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    _tooltipWait.stop();
}

void FolderPickRow::pick()
{
    // The chooser may keep the event loop running, so a second click can arrive while it is open.
    if (_picking)
        return;
    FilePicker* picker = Platform::filePicker();
    if (!picker) {
        Logger(QStringLiteral("SettingsUtil")).warning(QStringLiteral("No folder chooser available"));
        return;
    }
    _tooltipWait.stop();
    _picking = true;
    // The row may be destroyed while the chooser is open; after that not even _picking may be
    // touched.
    QPointer<FolderPickRow> self(this);
    const QString chosen = picker->pickFolder(QStringLiteral("Ordner auswählen"), _path);
    if (!self)
        return;
    // Reset before the cancel check, or a cancelled choice would block every later one.
    _picking = false;
    if (chosen.isEmpty())
        return;
    // The handler may rebuild the page and with it this row: nothing after it.
    const auto onPicked = _onPicked;
    // The local copy keeps the function alive even if the call destroys the row and its _onPicked.
    if (onPicked)
        onPicked(FolderPathRule::reportedPath(chosen));
}
