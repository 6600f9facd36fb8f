#pragma once

#include <QDate>
#include <QFuture>
#include <QString>
#include <QTime>

#include <optional>

class AnimatedDialog;
class PelvaneDialog;

// The client's own date and time pickers, each a modal dialog (sizeFade,
// 325 ms, closed also by a tap beside it): a calendar between two dates, and
// hours and minutes. The future completes when the dialog closes, with the
// picked value, or with none for "Abbrechen", the close button or a tap
// beside it.
//
//   DateTimePickerDialogs::pickDate(this, QDate(1900, 1, 1), QDate(2100, 1, 1), QDate::currentDate())
//       .then(this, [](std::optional<QDate> day) { ... });
class DateTimePickerDialogs {
public:
    static QFuture<std::optional<QDate>> pickDate(QWidget* context, const QDate& first, const QDate& last,
                                                  const QDate& initial);
    static QFuture<std::optional<QTime>> pickTime(QWidget* context, const QTime& initial);

    // The dialogs' frames (tests reach the calendar and the time field through them).
    static PelvaneDialog* buildDatePicker(AnimatedDialog& dialog, const QDate& first, const QDate& last,
                                          const QDate& initial);
    static PelvaneDialog* buildTimePicker(AnimatedDialog& dialog, const QTime& initial);

    static QString dateTitle() { return QStringLiteral("Datum auswählen"); }
    static QString timeTitle() { return QStringLiteral("Uhrzeit auswählen"); }
    static QString cancelText() { return QStringLiteral("Abbrechen"); }
    static QString okText() { return QStringLiteral("OK"); }
    static constexpr int Duration = 325;
};
