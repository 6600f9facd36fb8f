#pragma once

#include "backend/ExaminationFolder.h"
#include "backend/util/Logger.h"
#include "frontend/pages/examination/PatientContentTitle.h"
#include "frontend/pages/examination/content/CategoryDetails.h"
#include "frontend/pages/examination/content/CategoryView.h"
#include "frontend/pages/examination/content/ExaminationsView.h"
#include "helpers/AnimatedDialog.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

// The patient screen's content below the header: the examinations of one
// patient by date (ExaminationsView) or by category (CategoryView) under the
// view-mode bar, the work desk while it is open, a loading indicator until the
// first list has come, and "Noch keine Untersuchung vorhanden!" without any.
//
// After its first frame it carries out what opened it: a GDT request without
// an examination reference starts the module of the start argument
// (`openArgument`), one with a reference asks the server for a pending silent
// DICOM examination and offers, or runs, its import; then it loads the
// examinations. Replies act on this content only while it is shown; a late
// import reply closes only its own loading dialog.
class PatientContent : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        qint64 patientId = 0;
        QString examinationTimestamp;
        std::function<bool()> workdeskOpen;
        std::function<void()> toggleWorkdesk;
        std::function<void()> onClose;
        // Makes the work desk shown while workdeskOpen is true (PatientBuilder::createWorkdesk).
        std::function<QWidget*()> createWorkdesk;
    };

    explicit PatientContent(Inputs inputs, QWidget* parent = nullptr);
    ~PatientContent() override;

    // What the state holds.
    const QString& viewMode() const { return _viewMode; }
    const QString& examinationTimestamp() const { return _examinationTimestamp; }
    bool foldersLoaded() const { return bool(_folders); }
    QList<ExaminationFolder> folders() const { return _folders ? *_folders : QList<ExaminationFolder>(); }
    bool autoImport() const { return _autoImport; }
    bool showInvisible() const { return _showInvisible; }
    bool pendingExamination() const { return _pendingExamination; }
    qint64 patientId() const { return _inputs.patientId; }

    // Shows what the state says (the work desk follows workdeskOpen).
    void rebuild();
    // Loads the examinations and shows them; the old list stays meanwhile.
    QFuture<void> refreshData();
    // The view-mode bar's choice (and its sort choice, with the current mode).
    void onViewModeChanged(const QString& mode);
    // The show-deleted switch of the examination list.
    void changeVisibility();

    // The steps of the first frame, one by one (the first frame runs them).
    QFuture<void> openModule();
    void showImportNotification(int device);
    void importPendingEx(int device);

    // Test access.
    ExaminationsView* examinationsView() const { return _examinations; }
    CategoryView* categoryView() const { return _categories; }
    PatientContentTitle* title() const { return _title; }
    QWidget* workdeskArea() const { return _workdesk; }
    QLabel* emptyTitle() const { return _emptyTitle; }
    bool showsLoading() const { return _shown == Shown::Loading; }
    AnimatedDialog* importNotification() const { return _notification; }
    AnimatedDialog* loadingDialog() const { return _loading; }

    // The wait before the module start (750 ms; tests shorten it).
    static void setModuleStartDelay(int ms);
    static int moduleStartDelay();
    static constexpr int DefaultModuleStartDelayMs = 750;

    static QString emptyText() { return QStringLiteral("Noch keine Untersuchung vorhanden!"); }
    static QString emptyHint()
    {
        return QStringLiteral("Benutzen Sie die linke Seitenleiste, um eine Untersuchung zu starten.");
    }
    static QString anonymTitle() { return QStringLiteral("Dieser Patient wurde anonymisiert erstellt"); }
    static QString anonymText(qint64 id);
    static QString unknownModuleTitle() { return QStringLiteral("Argument wurde nicht erkannt!"); }
    static QString notificationTitle() { return QStringLiteral("Untersuchung ist noch nicht beendet"); }
    static QString autoImportText() { return QStringLiteral("Beim nächsten Mal direkt importieren"); }
    static QString dontImportText() { return QStringLiteral("Noch nicht abschließen"); }
    static QString importText() { return QStringLiteral("Untersuchung abschließen"); }
    static QString loadingTitle() { return QStringLiteral("Untersuchungsdaten werden verarbeitet"); }
    static QString cannotImportTitle() { return QStringLiteral("Da hat etwas nicht funktioniert!"); }
    static QString cannotImportText() { return QStringLiteral("Die Untersuchung konnte nicht importiert werden"); }

signals:
    // The examinations were loaded and shown.
    void foldersChanged();

private:
    enum class Shown { None, Loading, Empty, Desk, List, Category };

    void _firstFrame();
    void _checkPendingExamination();
    void _showAnonymInfo(qint64 id);
    void _unknownModule(const QString& argument);
    void _dontImportPendingEx();
    void _cannotImportDialog();
    void _importFailed(const QString& error);
    void _replace(QWidget* widget, Shown shown);
    QWidget* _buildMode(bool list);
    ExaminationsView::Inputs _viewInputs();

    Inputs _inputs;
    QString _viewMode = QStringLiteral("Alle Untersuchungen");
    QString _examinationTimestamp;
    ExaminationsView::Folders _folders;
    bool _autoImport = false;
    bool _showInvisible = false;
    bool _pendingExamination = false;
    quint64 _refreshGeneration = 0;
    Logger _log{QStringLiteral("PatientContent")};

    Shown _shown = Shown::None;
    QVBoxLayout* _layout = nullptr;
    QPointer<QWidget> _current;
    QPointer<ExaminationsView> _examinations;
    QPointer<CategoryView> _categories;
    QPointer<PatientContentTitle> _title;
    QPointer<QWidget> _workdesk;
    QPointer<QLabel> _emptyTitle;
    QPointer<AnimatedDialog> _notification;
    QPointer<AnimatedDialog> _loading;
};
