#pragma once

#include <QDate>
#include <QFuture>
#include <QTime>

#include <memory>
#include <optional>

class QWidget;

// The date picker and the time picker behind "Zeitstempel" of the import
// form. Each call shows its choice over `context`; the future gives the
// picked value, or none when the user cancels. Tests put one in that
// answers at once.
class ExaminationTimePicker {
public:
    virtual ~ExaminationTimePicker() = default;
    virtual QFuture<std::optional<QDate>> pickDate(QWidget* context, const QDate& initial, const QDate& first,
                                                   const QDate& last) = 0;
    virtual QFuture<std::optional<QTime>> pickTime(QWidget* context, const QTime& initial) = 0;

    // The client's date and time picker dialogs (DateTimePickerDialogs).
    static std::shared_ptr<ExaminationTimePicker> standard();
};
