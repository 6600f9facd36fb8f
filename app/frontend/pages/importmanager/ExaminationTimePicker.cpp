/*
 * Supplies the standard picker, which passes each request on to the shared dialogs and keeps no
 * state.
 */
#include "frontend/pages/importmanager/ExaminationTimePicker.h"

#include "helpers/DateTimePickerDialogs.h"

namespace {

class DialogTimePicker : public ExaminationTimePicker {
public:
    QFuture<std::optional<QDate>> pickDate(QWidget* context, const QDate& initial, const QDate& first,
                                           const QDate& last) override
    {
        // The dialog takes the initial date last, the interface takes it first; all three are
        // QDate, so the compiler would not notice a mix-up.
        return DateTimePickerDialogs::pickDate(context, first, last, initial);
    }
    QFuture<std::optional<QTime>> pickTime(QWidget* context, const QTime& initial) override
    {
        return DateTimePickerDialogs::pickTime(context, initial);
    }
};

} // namespace

std::shared_ptr<ExaminationTimePicker> ExaminationTimePicker::standard()
{
    return std::make_shared<DialogTimePicker>();
}
