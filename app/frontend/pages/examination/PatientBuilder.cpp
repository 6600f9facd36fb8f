/*
 * Frames one patient's screen. The constructor first settles the selection, the recent patients
 * and the stored patient in _open(), then builds header, divider and content around the flag
 * _workdeskOpen. That flag changes in setWorkdeskOpen() only; its signal switches the header and
 * makes the content rebuild, which reads the flag back through a callback and asks
 * createWorkdesk() for the desk. Leaving goes through the content area's model, which puts a
 * dashboard or a fresh screen for the same patient in place of this one.
 */
#include "frontend/pages/examination/PatientBuilder.h"

#include "backend/SelectedImageStorage.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "frontend/pages/dashboard/latest/LatestDashientsStorage.h"
#include "frontend/pages/examination/PatientContent.h"
#include "frontend/pages/examination/PatientHeader.h"
#include "frontend/pages/examination/workdesk/WorkDesk.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxError.h"
#include "platform/boxes/BoxStore.h"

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
    // A failed read counts as no stored patient, and _open() then empties the selection.
    try {
        const QVariant v = box->get(kCurrentPatient);
        // The type is compared first because value<Patient>() would turn a missing or foreign
        // value into a default-built patient.
        if (v.metaType() == QMetaType::fromType<Patient>())
            return v.value<Patient>();
    } catch (const std::exception& e) {
        log.shout(QStringLiteral("Cannot read current_patient: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

} // namespace

// Header and recent patients take _patient; the box, the desk and a reopened screen take
// _givenPatient, so the "---" set here is not passed on to them.
PatientBuilder::PatientBuilder(const Patient& patient, const QString& examinationTimestamp, QWidget* parent)
    : QWidget(parent),
      _givenPatient(patient),
      _patient(patient.id, patient.firstname, patient.lastname, patient.birthday, QStringLiteral("---"),
               patient.gdtName),
      _examinationTimestamp(examinationTimestamp)
{
    // Runs before any child widget is made, so that selection and current_patient already belong
    // to this patient.
    _open();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _header = new PatientHeader(
        _patient, _workdeskOpen, [this] { closeCurrentPatient(); },
        [this] {
            // The back arrow only hides the desk; the selection goes with it.
            setWorkdeskOpen(false);
            SelectedImageStorage::instance().clear();
        },
        this);
    // A confirmed rename stays: the screen reopens with the new names.
    _header->setOnRenamed([this](const Patient& renamed) {
        // Both copies are renamed: closeWorkdesk() builds the next screen from _givenPatient and
        // would otherwise bring the old name back.
        _patient.changeName(renamed.firstname, renamed.lastname);
        _givenPatient.changeName(renamed.firstname, renamed.lastname);
    });
    connect(this, &PatientBuilder::workdeskOpenChanged, _header, &PatientHeader::setWorkdeskOpen);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(2);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, Qt::black);
    divider->setPalette(pal);

    PatientContent::Inputs inputs;
    inputs.patientId = _patient.id;
    inputs.examinationTimestamp = _examinationTimestamp;
    inputs.workdeskOpen = [this] { return _workdeskOpen; };
    inputs.toggleWorkdesk = [this] { toggleWorkdesk(); };
    // Goes back one level at a time: from the desk to the patient, from the patient to the
    // dashboard.
    inputs.onClose = [this] {
        if (_workdeskOpen)
            closeWorkdesk();
        else
            closeCurrentPatient();
    };
    inputs.createWorkdesk = [this] { return createWorkdesk(); };
    _content = new PatientContent(std::move(inputs), this);
    connect(this, &PatientBuilder::workdeskOpenChanged, _content, [this] { _content->rebuild(); });

    layout->addWidget(_header);
    layout->addWidget(divider);
    layout->addWidget(_content, 1);
}

QWidget* PatientBuilder::createWorkdesk()
{
    // The desk takes the selected images as they are now; Escape (handled by
    // the desk) reopens the patient screen with the selection kept.
    QPointer<PatientBuilder> self(this);
    auto* desk = new WorkDesk(SelectedImageStorage::selectedImageDetails(), _givenPatient, [self] {
        if (self)
            self->closeWorkdesk();
    });
    desk->setObjectName(QStringLiteral("workdeskArea"));
    return desk;
}

QPushButton* PatientBuilder::closeButton() const
{
    return _header ? _header->closeButton() : nullptr;
}

void PatientBuilder::_open()
{
    // Another patient than the one stored: the selection belongs to that one.
    const std::optional<Patient> stored = storedPatient(_log);
    SelectedImageStorage& selection = SelectedImageStorage::instance();
    // Has to be compared before current_patient is overwritten below, or the ids would match each
    // time. Only the id counts, so the selection survives a rename and the reopening by
    // closeWorkdesk().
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
    // An unchanged value sends no signal, so a repeated close does not rebuild the content again.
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
    // Comes first, so header and content leave the desk even when no content area is found. The
    // new screen is built without a timestamp and therefore does not ask the server for a pending
    // examination.
    setWorkdeskOpen(false);
    if (ContentTransformerModel* model = ContentTransformerModel::of(this))
        model->changeContent(new PatientBuilder(_givenPatient, QString()), this, true);
    else
        _log.warning(QStringLiteral("No content area to reopen the patient in"));
}
