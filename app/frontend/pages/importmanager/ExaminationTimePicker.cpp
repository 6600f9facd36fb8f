#include "frontend/pages/importmanager/ExaminationTimePicker.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A plain modal calendar and a plain modal time field.
class DialogTimePicker : public ExaminationTimePicker {
public:
    std::optional<QDate> pickDate(QWidget* context, const QDate& initial, const QDate& first,
                                  const QDate& last) override
    {
        QDialog dialog(context);
        dialog.setWindowTitle(QStringLiteral("Datum auswählen"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* calendar = new QCalendarWidget(&dialog);
        calendar->setDateRange(first, last);
        calendar->setSelectedDate(initial);
        layout->addWidget(calendar);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return calendar->selectedDate();
    }

    std::optional<QTime> pickTime(QWidget* context, const QTime& initial) override
    {
        QDialog dialog(context);
        dialog.setWindowTitle(QStringLiteral("Uhrzeit auswählen"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* edit = new QTimeEdit(initial, &dialog);
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        layout->addWidget(edit);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return edit->time();
    }
};

} // namespace

std::shared_ptr<ExaminationTimePicker> ExaminationTimePicker::standard()
{
    return std::make_shared<DialogTimePicker>();
}
