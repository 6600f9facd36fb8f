/*
 * Builds the calendar and time dialogs and turns their closing into a typed future. pickDate and
 * pickTime hand showAnimatedDialog a builder that fills a PelvaneDialog; its buttons close the
 * dialog either with the picked value wrapped in a QVariant or without one. picked() then unwraps
 * that variant into an optional, so the type a button puts in has to be the very type picked() is
 * instantiated with.
 */
#include "helpers/DateTimePickerDialogs.h"

#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"

#include <QCalendarWidget>
#include <QLocale>
#include <QTimeEdit>

namespace {

// The picked value travels as the dialog's result; anything else is a cancel.
template <typename T>
QFuture<std::optional<T>> picked(QFuture<QVariant> closed)
{
    // The type has to match exactly. canConvert alone would also let through a variant that merely
    // converts, such as a QDateTime or a QString where a QDate is expected. An invalid variant
    // ends as nullopt.
    return closed.then([](const QVariant& value) -> std::optional<T> {
        if (value.isValid() && value.canConvert<T>() && value.metaType() == QMetaType::fromType<T>())
            return value.value<T>();
        return std::nullopt;
    });
}

} // namespace

PelvaneDialog* DateTimePickerDialogs::buildDatePicker(AnimatedDialog& dialog, const QDate& first, const QDate& last,
                                                      const QDate& initial)
{
    auto* frame = new PelvaneDialog(dialog, dateTitle(), QSize(460, 0));
    auto* calendar = new QCalendarWidget(frame);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setDateRange(first, last);
    // The calendar moves a day outside the range to the nearer end: with a range up to 1 January
    // 2100, an initial day in 2150 selects 1 January 2100.
    calendar->setSelectedDate(initial);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setMinimumHeight(260);
    calendar->setLocale(QLocale(QLocale::German, QLocale::Germany));
    QPalette pal = calendar->palette();
    pal.setColor(QPalette::Highlight, Config::primaryColor());
    pal.setColor(QPalette::HighlightedText, Qt::white);
    calendar->setPalette(pal);
    // The palette above colours the selected day; the navigation bar is reached through the object
    // name Qt gives it inside the calendar.
    calendar->setStyleSheet(QStringLiteral("#qt_calendar_navigationbar { background-color: %1; }"
                                           "#qt_calendar_navigationbar QToolButton { color: white; }")
                                .arg(Config::primaryColor().name()));
    frame->addWidget(calendar);
    // Becomes null once the dialog is destroyed, so a late click does nothing.
    QPointer<AnimatedDialog> d(&dialog);
    frame->addButton(cancelText(), [d] { if (d) d->closeDialog(); }, PelvaneDialog::ButtonKind::Text);
    frame->addButton(okText(), [d, calendar] {
        if (d)
            d->closeDialog(QVariant::fromValue(calendar->selectedDate()));
    });
    // A double click on a day picks it, as the OK button does.
    QObject::connect(calendar, &QCalendarWidget::activated, frame, [d](QDate day) {
        // The signal also comes when Enter is pressed on a day.
        if (d)
            d->closeDialog(QVariant::fromValue(day));
    });
    return frame;
}

PelvaneDialog* DateTimePickerDialogs::buildTimePicker(AnimatedDialog& dialog, const QTime& initial)
{
    auto* frame = new PelvaneDialog(dialog, timeTitle(), QSize(360, 0));
    auto* time = new QTimeEdit(initial, frame);
    time->setObjectName(QStringLiteral("timePickerField"));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    time->setFont(Config::h3().font);
    time->setAlignment(Qt::AlignCenter);
    time->setMinimumHeight(56);
    frame->addWidget(time);
    QPointer<AnimatedDialog> d(&dialog);
    frame->addButton(cancelText(), [d] { if (d) d->closeDialog(); }, PelvaneDialog::ButtonKind::Text);
    // Rebuilt from hour and minute, because the field keeps seconds that "HH:mm" does not show: an
    // initial 14:07:35 is returned as 14:07:00.
    frame->addButton(okText(), [d, time] {
        if (d)
            d->closeDialog(QVariant::fromValue(QTime(time->time().hour(), time->time().minute())));
    });
    return frame;
}

QFuture<std::optional<QDate>> DateTimePickerDialogs::pickDate(QWidget* context, const QDate& first, const QDate& last,
                                                              const QDate& initial)
{
    // The builder holds its own copies of the dates, so it does not depend on the caller's
    // references.
    return picked<QDate>(showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [first, last, initial](AnimatedDialog& d) { return buildDatePicker(d, first, last, initial); }, context,
        {.barrierDismissible = true, .duration = Duration}));
}

QFuture<std::optional<QTime>> DateTimePickerDialogs::pickTime(QWidget* context, const QTime& initial)
{
    return picked<QTime>(showAnimatedDialog(
        DialogTransitionType::sizeFade, [initial](AnimatedDialog& d) { return buildTimePicker(d, initial); }, context,
        {.barrierDismissible = true, .duration = Duration}));
}
