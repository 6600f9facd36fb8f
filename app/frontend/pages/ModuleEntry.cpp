/*
 * Guards the entry to module pages by the stored current patient and leads their exit through one
 * handler shared by the whole process. requirePatient builds on currentPatient and adds the log
 * line and the notice when there is none. The handler has to be set before returnToPatient can
 * leave a page.
 */
#include "frontend/pages/ModuleEntry.h"

#include "backend/util/Logger.h"
#include "helpers/NoticeDialog.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QDate>
#include <QVariant>

#include <exception>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("ModuleEntry"));
    return log;
}

ModuleEntry::ReturnHandler& returnHandler()
{
    // Created on first use and empty until set, so it does not depend on the initialisation order
    // of other statics.
    static ModuleEntry::ReturnHandler handler;
    return handler;
}

} // namespace

std::optional<Patient> ModuleEntry::currentPatient()
{
    Box* box = BoxStore::patient();
    if (!box)
        return std::nullopt;
    const QVariant value = box->get(QStringLiteral("current_patient"));
    // The type must match exactly: value<Patient>() on a missing or foreign value would return a
    // default Patient that looks like a real one.
    if (value.metaType() != QMetaType::fromType<Patient>())
        return std::nullopt;
    return value.value<Patient>();
}

QString ModuleEntry::noPatientText(const QString& module)
{
    return QStringLiteral("Das Modul ") + module
           + QStringLiteral(" kann nur für einen geöffneten Patienten gestartet werden. Bitte öffnen Sie zuerst "
                            "einen Patienten.");
}

std::optional<Patient> ModuleEntry::requirePatient(QWidget* context, const QString& module)
{
    std::optional<Patient> patient = currentPatient();
    if (patient)
        return patient;
    logger().shout(QStringLiteral("Cannot open ") + module + QStringLiteral(": no current_patient stored"));
    NoticeDialog::show(context, noPatientTitle(), noPatientText(module));
    return std::nullopt;
}

void ModuleEntry::setReturnHandler(ReturnHandler handler)
{
    returnHandler() = std::move(handler);
}

bool ModuleEntry::hasReturnHandler()
{
    return bool(returnHandler());
}

void ModuleEntry::returnToPatient(QWidget* page)
{
    // A copy: the handler replaces the content, which may end the page that asked.
    const ReturnHandler handler = returnHandler();
    if (!handler) {
        logger().warning(QStringLiteral("No patient screen to return to; the module page stays"));
        return;
    }
    // Whatever the handler throws ends here, so a page may call this from an event handler without
    // catching anything.
    try {
        handler(page);
    } catch (const std::exception& e) {
        logger().shout(QStringLiteral("Returning to the patient screen failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logger().shout(QStringLiteral("Returning to the patient screen failed"));
    }
}

QString ModuleEntry::describePatient(const Patient& patient)
{
    // Trimming removes the joining space when one name is missing. With both missing, id 42 gives
    // "Patient #42".
    QString text = (patient.firstname + QLatin1Char(' ') + patient.lastname).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Patient #") + QString::number(patient.id);
    // "1964-08-12" is shown as 12.08.1964. Text that does not parse as such a date is shown as
    // stored, and an empty birthday adds nothing.
    const QDate birthday = QDate::fromString(patient.birthday, QStringLiteral("yyyy-MM-dd"));
    if (birthday.isValid())
        text += QStringLiteral(", geb. ") + birthday.toString(QStringLiteral("dd.MM.yyyy"));
    else if (!patient.birthday.isEmpty())
        text += QStringLiteral(", geb. ") + patient.birthday;
    return text;
}
