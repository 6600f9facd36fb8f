#include "frontend/pages/examination/content/ExaminationItem.h"

ExaminationItem::ExaminationItem(const ExaminationFile& file, AnimatedDialog* dialog, QWidget* parent)
    : QWidget(parent), _file(file), _dialog(dialog)
{
}

QFuture<QVariant> ExaminationItem::show(QWidget*, const ExaminationFile&)
{
    return {};
}
