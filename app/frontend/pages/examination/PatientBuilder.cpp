#include "frontend/pages/examination/PatientBuilder.h"

#include "backend/SelectedImageStorage.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxError.h"
#include "platform/boxes/BoxStore.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString kCurrentPatient = QStringLiteral("current_patient");

// The stored current patient, when there is one.
std::optional<Patient> storedPatient(const Logger& log)
{
    Box* box = BoxStore::patient();
    if (!box)
        return std::nullopt;
    try {
        const QVariant v = box->get(kCurrentPatient);
        if (v.metaType() == QMetaType::fromType<Patient>())
            return v.value<Patient>();
    } catch (const std::exception& e) {
        log.shout(QStringLiteral("Cannot read current_patient: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(style.font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    label->setPalette(pal);
    return label;
}

} // namespace

PatientBuilder::PatientBuilder(const Patient& patient, const QString& examinationTimestamp, QWidget* parent)
    : QWidget(parent),
      _givenPatient(patient),
      _patient(patient.id, patient.firstname, patient.lastname, patient.birthday, QStringLiteral("---"),
               patient.gdtName),
      _examinationTimestamp(examinationTimestamp)
{
    _open();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 30);
    layout->setSpacing(8);
    _name = plainLabel(_patient.firstname + QLatin1Char(' ') + _patient.lastname, Config::h3(), this);
    _id = plainLabel(QStringLiteral("Patientennummer: ") + QString::number(_patient.id), Config::p(), this);
    _birthday = plainLabel(QStringLiteral("Geburtsdatum: ") + _patient.birthday, Config::p(), this);
    _close = new QPushButton(QStringLiteral("Patient schließen"), this);
    _close->setCursor(Qt::PointingHandCursor);
    connect(_close, &QPushButton::clicked, this, [this] {
        if (_workdeskOpen)
            closeWorkdesk();
        else
            closeCurrentPatient();
    });
    layout->addWidget(_name);
    layout->addWidget(_id);
    layout->addWidget(_birthday);
    layout->addSpacing(12);
    layout->addWidget(_close, 0, Qt::AlignLeft);
    layout->addStretch();
}

void PatientBuilder::_open()
{
    // Another patient than the one stored: the selection belongs to that one.
    const std::optional<Patient> stored = storedPatient(_log);
    SelectedImageStorage& selection = SelectedImageStorage::instance();
    if (!stored || stored->id != _givenPatient.id) {
        _log.info(QStringLiteral("Another patient opened: the image selection is emptied"));
        selection.clear();
    }

    LatestDashientsStorage& latest = LatestDashientsStorage::instance();
    if (latest.contains(_patient))
        latest.updateListWithPatient(_patient);
    else
        latest.addPatient(_patient);

    Box* box = BoxStore::patient();
    if (!box) {
        _log.warning(QStringLiteral("The box patient is not open: current_patient not stored"));
        return;
    }
    // A failed write is logged and shown by BoxWrites; the screen still opens.
    BoxWrites::put(box, kCurrentPatient, QVariant::fromValue(_givenPatient));
}

void PatientBuilder::setWorkdeskOpen(bool open)
{
    if (open == _workdeskOpen)
        return;
    _workdeskOpen = open;
    emit workdeskOpenChanged(open);
}

void PatientBuilder::closeCurrentPatient()
{
    SelectedImageStorage::instance().clear();
    _log.info(QStringLiteral("Closing Patient\n"));
    if (ContentTransformerModel* model = ContentTransformerModel::of(this))
        model->changeContent(new Dashboard, this);
    else
        _log.warning(QStringLiteral("No content area to return to"));
}

void PatientBuilder::closeWorkdesk()
{
    _log.info(QStringLiteral("Closing WorkDesk\n"));
    setWorkdeskOpen(false);
    if (ContentTransformerModel* model = ContentTransformerModel::of(this))
        model->changeContent(new PatientBuilder(_givenPatient, QString()), this, true);
    else
        _log.warning(QStringLiteral("No content area to reopen the patient in"));
}
