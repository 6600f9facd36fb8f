#include "frontend/pages/examination/PatientHeader.h"

#include "frontend/pages/examination/PatientNameRule.h"

#include <utility>

PatientHeader::PatientHeader(const Patient& patient, bool workdeskOpen, std::function<void()> onClose,
                             std::function<void()> onCloseWorkdesk, QWidget* parent)
    : QWidget(parent), _patient(patient), _workdeskOpen(workdeskOpen), _onClose(std::move(onClose)),
      _onCloseWorkdesk(std::move(onCloseWorkdesk))
{
}

PatientHeader::~PatientHeader() = default;

int PatientHeader::targetHeight() const
{
    if (_workdeskOpen)
        return kCompactHeight;
    const int windowHeight = window() ? window()->height() : height();
    return int(windowHeight * (_expanded ? 0.20 : 0.12));
}

void PatientHeader::setWorkdeskOpen(bool open)
{
    _workdeskOpen = open;
}

void PatientHeader::showCorrectName() {}
void PatientHeader::showCanUpdateName() {}
void PatientHeader::updatePatientName(const QString&, const QString&) {}
void PatientHeader::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
bool PatientHeader::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
