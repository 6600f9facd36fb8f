#pragma once

#include "backend/ExaminationFile.h"
#include "backend/ExaminationFolder.h"
#include "backend/GraphQLNumber.h"
#include "backend/util/Logger.h"
#include "frontend/pages/examination/content/SelectionBoard.h" // before the grid, whose header needs it
#include "frontend/pages/examination/content/ExaminationDetails.h"

#include <QFuture>
#include <QLabel>
#include <QProgressBar>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ExaminationListItem;
class PendingPoll;
class QVBoxLayout;
class SmoothScrollArea;
class VoidCallbackShortcut;

// The patient screen's content in the mode "Alle Untersuchungen": the
// examinations on the left (one fifth), a 2 px divider, and the image area of
// the chosen one (four fifths): its image grid, the progress panel of an
// examination a DICOM job is still filling, or nothing while a pending silent
// examination waits for the user. Keys: Escape (close), Delete (revision-safe
// delete), Control+A (select or deselect the whole examination) and
// Control+Shift+Alt+L (show or hide deleted images).
//
// Every rebuild loads the chosen examination's files anew; only the newest
// load's answer is shown, and only while the view is shown. Replies to a
// redating, a deletion or a restore act on the examination that asked,
// found again by its id. The time override written after redating the chosen
// examination serves only that examination's next load in this view.
class ExaminationsView : public QWidget {
    Q_OBJECT
public:
    using Folders = std::shared_ptr<QList<ExaminationFolder>>;
    struct Inputs {
        Folders folders; // never empty here; entries changed in place
        bool pendingExamination = false;
        bool showInvisible = false;
        QString examinationTimestamp;
        std::function<void()> onOpenWorkdesk;
        std::function<void(const GraphQLNumber&)> onChangeVisibility;
        std::function<void()> onRefresh;
        std::function<void()> onClose;
    };

    explicit ExaminationsView(Inputs inputs, QWidget* parent = nullptr);
    ~ExaminationsView() override;

    // New inputs from the patient screen: a new list may choose again
    // (`selectedExamination`); then the view rebuilds.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return _inputs; }

    int chosenIndex() const { return _chosenIndex; }
    std::optional<ExaminationFolder> chosenExamination() const;
    // A row click: another row becomes the chosen one.
    void choose(int index);
    const QList<ExaminationFile>& files() const { return _files; }
    void rebuild();

    // The keys.
    void deleteSelected();
    void toggleWholeSelection();
    void toggleShowDeleted();

    // The right-click menu of the row at `index`.
    void openRowMenu(int index, const QPoint& globalPos);
    // "Untersuchung auswählen" / "Untersuchung nicht auswählen" of a row:
    // another row is chosen first and its files are selected once loaded.
    void selectWhole(int index, bool select);
    // "Datum ändern": the date, then the time, then editFolderTimestamp.
    QFuture<void> changeExTimestamp(int index);

    // The GDT choice (the first frame does it once).
    void selectExaminationByTimestamp();
    int scrollTarget() const { return _scrollTarget; }

    // Test access.
    ExaminationListItem* row(int index) const;
    int rowCount() const { return int(_rows.size()); }
    SmoothScrollArea* listArea() const { return _list; }
    VoidCallbackShortcut* shortcuts() const { return _shortcuts; }
    QWidget* imageArea() const { return _imageArea; }
    ExaminationDetails* grid() const { return _grid; }
    bool isLoadingFiles() const { return _loading; }
    QLabel* messageLabel() const { return _message; }
    QWidget* progressPanel() const { return _progressPanel; }
    QProgressBar* progressBar() const { return _progressBar; }
    QLabel* progressLabel() const { return _progressLabel; }
    int pendingProgress() const { return _pendingProgress; }
    PendingPoll* poll(const GraphQLNumber& examinationId) const;
    // The examination the time override waits for, if one is armed.
    std::optional<GraphQLNumber> overrideFor() const { return _overrideFor; }

    static constexpr int RefreshAfterDeleteMs = 500;
    static QString notFoundTitle() { return QStringLiteral("Diese Untersuchung konnte nicht gefunden werden!"); }
    static QString notFoundText();
    static QString progressTitle() { return QStringLiteral("Untersuchung wird fertiggestellt..."); }

signals:
    // The image area shows the outcome of a file load (grid or error text).
    void filesShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _firstFrame();
    void _rebuildList();
    void _rebuildImageArea();
    void _setImageContent(QWidget* content);
    // Puts the files of the shown examination into the selection, or takes them out.
    void _selectShownFiles(bool select);
    void _showPending(const ExaminationFolder& examination);
    void _pendingFinished(const GraphQLNumber& id);
    void _loadFiles(const ExaminationFolder& examination);
    void _filesLoaded(quint64 generation, const GraphQLNumber& folderId, const QList<ExaminationFile>& files);
    void _scrollTo(int index);
    void _cannotFindExamination();
    std::optional<QString> _takeOverride(const GraphQLNumber& folderId);
    void _dropOverride();
    void _applyRedating(const GraphQLNumber& id, const QString& iso);
    QList<ExaminationFolder>& _folders() const;

    Inputs _inputs;
    int _chosenIndex = 0;
    QList<ExaminationFile> _files;
    GraphQLNumber _filesOf;
    QList<GraphQLNumber> _selectedFolderIds;
    int _pendingProgress = 0;
    quint64 _loadGeneration = 0;
    bool _loading = false;
    std::optional<GraphQLNumber> _overrideFor;
    // A select entry of a row that was not chosen: applied to its files once loaded.
    std::optional<std::pair<GraphQLNumber, bool>> _selectAfterLoad;
    int _scrollTarget = 0;

    VoidCallbackShortcut* _shortcuts = nullptr;
    SmoothScrollArea* _list = nullptr;
    QWidget* _listBox = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QList<ExaminationListItem*> _rows;
    QWidget* _imageArea = nullptr;
    QPointer<QWidget> _imageContent;
    QPointer<ExaminationDetails> _grid;
    QPointer<QLabel> _message;
    QPointer<QWidget> _progressPanel;
    QPointer<QProgressBar> _progressBar;
    QPointer<QLabel> _progressLabel;
    QMap<QString, PendingPoll*> _polls;
    QPropertyAnimation* _scrollAnimation = nullptr;
    Logger _log{QStringLiteral("ExaminationView")};
};
