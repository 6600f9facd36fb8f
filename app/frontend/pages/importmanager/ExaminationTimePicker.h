#pragma once

#include <QDate>
#include <QTime>

#include <memory>
#include <optional>

class QWidget;

// The date picker and the time picker behind "Zeitstempel" of the import
// form. Each call shows its choice over `context` and gives the picked value,
// or none when the user cancels. Tests put one that answers at once.
class ExaminationTimePicker {
public:
    virtual ~ExaminationTimePicker() = default;
    virtual std::optional<QDate> pickDate(QWidget* context, const QDate& initial, const QDate& first,
                                          const QDate& last) = 0;
    virtual std::optional<QTime> pickTime(QWidget* context, const QTime& initial) = 0;

    // The one the form uses unless it is given another (a small modal
    // calendar and time field).
    static std::shared_ptr<ExaminationTimePicker> standard();
};
