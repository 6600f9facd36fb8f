#pragma once

#include "backend/Patient.h"
#include "backend/util/Logger.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class BoxWatch;

// Opens the patient that the practice management system asks for in a GDT
// request file (gdt_importfile in gdt_importfolder). A window bar calls
// check() after its first frame and whenever the window gains focus; up to
// three looks, one second apart, find the file. The request is read (the
// file is consumed), the patient is made sure of on the server (added, or an
// anonymous record turned into the named patient) and opened through the
// opener the root screen sets.
//
// One intake serves the whole client: its guard is held from the first look
// until a found request file has been consumed, so two bars, or a focus
// during the waits, never read one request twice.
//
//   GDTIntake::instance().setOpener([model](const Patient& p, const QString& ref) { ... });
//   GDTIntake::instance().check(bar);
class GDTIntake : public QObject {
    Q_OBJECT
public:
    // Opens the patient screen for the patient and the examination reference
    // (yyyyMMdd---time, or empty).
    using Opener = std::function<void(const Patient& patient, const QString& reference)>;
    // Runs `then` after `ms` milliseconds unless `guard` is gone by then.
    using Delay = std::function<void(int ms, QObject* guard, std::function<void()> then)>;

    static constexpr int LookIntervalMs = 1000;
    static constexpr int Looks = 3;
    static constexpr int DashboardWaitMs = 1000;

    explicit GDTIntake(QObject* parent = nullptr);
    ~GDTIntake() override;

    // The client's one intake.
    static GDTIntake& instance();

    void setOpener(Opener opener);
    // Makes the dashboard the page (the window bar's logo action).
    void setDashboardCaller(std::function<void()> caller);
    // Tests step the waits themselves; the default is a single-shot timer.
    void setDelay(Delay delay);

    // Starts a check unless one is running or paused for the share. `context`
    // is the bar that asks: when it is gone before the patient opens, nothing
    // opens, and dialogs open over its window.
    void check(QWidget* context = nullptr);

    bool isCheckingGDT() const { return _isCheckingGDT; }
    // Paused until the share check deletes stop_GDT_for_mount.
    bool isPaused() const { return _mountWatch != nullptr; }

    // The request file's path for a folder and a file name, or none when the
    // name is not a plain file name (empty, ".", "..", a separator or NUL in it).
    static std::optional<QString> requestPath(const QString& folder, const QString& fileName);
    // Whether the path names a regular file that is no symbolic link.
    static bool isRegularRequestFile(const QString& path);
    // DDMMYYYY to YYYYMMDD; empty unless the day is eight digits.
    static QString formatToXMLTimestamp(const QString& day);
    // yyyyMMdd---time for the day and time of a request, or empty when either
    // is missing or the day is not DDMMYYYY.
    static QString examinationReference(const std::optional<QString>& day, const std::optional<QString>& time);
    // Same spelling and case of both names.
    static bool sameName(const Patient& request, const Patient& server);
    static bool isAnonymous(const Patient& patient);

    static QString lookupFailedTitle();
    static QString lookupFailedText();
    static QString cannotAddTitle() { return QStringLiteral("Serverseitiger Fehler aufgetreten!"); }
    static QString cannotAddText()
    {
        return QStringLiteral("Patient konnte nicht zur Pelvane Datenbank hinzugefügt werden");
    }

signals:
    // A check ended without a file, or its handling started.
    void checkEnded();
    // The handling of a request ended: opened or not.
    void handled(bool opened);

private:
    // The bar a check or a request belongs to.
    struct Asker {
        QPointer<QWidget> widget;
        bool given = false;
        bool gone() const { return given && widget.isNull(); }
    };

    void _look(int look, const QString& path, const Asker& asker);
    void _pauseForMount(const Asker& asker);
    void _release();
    void _importGDT(const QString& path, const Asker& asker);
    void _readRequest(const QString& path, const Asker& asker);
    void _patientExists(const Patient& request, const QString& reference, const Asker& asker);
    void _addPatient(const Patient& request, const QString& reference, const Asker& asker);
    void _convertAnonymizedPatient(const Patient& request, const Patient& anonymous, const QString& reference,
                                   const Asker& asker);
    void _open(const Patient& patient, const QString& reference, const Asker& asker);
    void _cannotAddPatientDialog(const Asker& asker);
    void _lookupFailedDialog(const Asker& asker);

    Logger _log{QStringLiteral("CheckGDT")};
    bool _isCheckingGDT = false;
    BoxWatch* _mountWatch = nullptr;
    Opener _opener;
    std::function<void()> _dashboardCaller;
    Delay _delay;
};
