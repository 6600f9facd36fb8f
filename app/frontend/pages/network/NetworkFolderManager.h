#pragma once

#include "backend/Category.h"
#include "backend/Patient.h"
#include "backend/util/Logger.h"
#include "frontend/pages/UploadPageFlow.h"
#include "frontend/pages/UploadPagePolicy.h"
#include "frontend/pages/network/NetworkFolderListing.h"
#include "frontend/pages/network/NetworkFolderNotifier.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class NFFilesStorageModel;
class NetworkFolderPanel;
class NetworkFolderPreview;
class PatientInfo;
class QLabel;
class QPushButton;

// The network-folder page: takes the image files of a folder on another
// machine's share (and of one level of its sub-folders) into a new
// examination of the current patient, then deletes the imported files from
// the share. The records live in the page's NFFilesStorageModel (one per
// opening); the page rebuilds on its notifications, and the grid adds only
// the tiles of new records.
//
// A source file is deleted only after its record was stored by the server,
// and only while it still is the regular file that was read (see
// NetworkFolderRules); a link with "." or ".." parts is never listed.
class NetworkFolderManager : public QWidget, public UploadPagePolicy {
    Q_OBJECT
public:
    NetworkFolderManager(NFFilesStorageModel* model, Patient currentPatient, QWidget* parent = nullptr);
    ~NetworkFolderManager() override;

    static QString moduleName() { return QStringLiteral("Netzwerk Ordner"); }

    // Shown state.
    NFFilesStorageModel* model() const { return _model; }
    const Patient& currentPatient() const { return _flow->currentPatient; }
    UploadPageFlow& flow() { return *_flow; }
    NetworkFolderNotifier& selectedNetworkFolderNotifier() { return _selected; }
    bool isLoading() const { return _isLoading; }
    bool subfolderOpen() const { return _subfolderOpen; }
    const QString& currentSubfolder() const { return _currentSubfolder; }
    bool showDetails() const { return _showDetails; }
    int currentItemIndex() const { return _currentItemIndex; }
    const QList<Category>& allCategories() const { return _allCategoriesList; }
    // The list the grid shows.
    ImportItemList& currentList();

    // The parts.
    PatientInfo* patientInfo() const { return _patientInfo; }
    QLabel* titleLabel() const { return _title; }
    QWidget* emptyState() const { return _empty; }
    QPushButton* addFirstFolderButton() const { return _addFirst; }
    NetworkFolderPanel* panel() const { return _panel; }
    NetworkFolderPreview* preview() const { return _preview; }

    // The state changed: show everything anew.
    void rebuild();
    // The model notified: the page is shown anew at once, and while records
    // keep coming at most once a frame (the grid adds only the new tiles).
    void modelChanged();
    static constexpr int FrameMs = 16;

    // The page's operations; the futures complete when their work is done.
    QFuture<void> _fetchImagesFromLocalFolder();
    QFuture<void> _loadSubfolder(const QString& path);
    QFuture<void> _reloadImages();
    void _openNetworkFolderSetting();
    void startUpload();
    // "Ordner hinzufügen" of the empty state.
    QFuture<void> addFirstFolder();
    // The first frame's step (the page runs it itself once it is shown).
    void afterFirstFrame();
    // Escape: the log line, then back to the patient screen.
    void closeByEscape();

    // Callbacks of the parts.
    void toggleDetails();
    void selectIndex(int index);
    void setExaminationTimeStamp(const QString& text);
    void setSelectedCategory(const Category& category);
    void setSubfolderOpen(bool open);
    void openSubfolder(const QString& path);

    // The dialogs of the page.
    static QString unmappedTitle() { return QStringLiteral("Dieser Ordner konnte auf diesem Mac nicht ermittelt werden!"); }
    static QString unmappedText(const QString& link);
    static QString unreachableTitle() { return QStringLiteral("Dieser Ordner konnte nicht erreicht werden!"); }
    static QString unreachableText();
    static QString notNetworkTitle() { return QStringLiteral("Dieser Ordner ist kein Netzwerkordner!"); }
    static QString notNetworkText() { return QStringLiteral("Ein Netzwerkordner wird in macOS üblicherweise als Volume angebunden"); }

    // UploadPagePolicy
    QWidget* uploadContext() override { return this; }
    ImportItemList& itemList() override { return currentList(); }
    ImportItemList& selectionList() override;
    ImportItemList dataWithoutSelection() override;
    ImportItemList checkedItems(const ImportItemList& data) override;
    std::optional<Category> presetCategory() const override;
    void uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome) override;
    void rebuildAfterPartUpload() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _build();
    void _layout();
    void _setLoading(bool loading);
    void _showProblem(NetworkFolderListing::Problem problem, const QString& link);
    void _showDialog(const QString& title, const QString& text);
    void _removeStored(const ImportItemList& stored);

    NFFilesStorageModel* _model;
    Logger _log{QStringLiteral("NetworkFolderManager")};
    QList<Category> _allCategoriesList;
    bool _subfolderOpen = false;
    QString _currentSubfolder;
    QString _mappedFolder;
    bool _showDetails = true;
    bool _isLoading = false;
    int _currentItemIndex = -1;
    bool _firstFrameDone = false;
    bool _rebuildPending = false;
    QTimer _rebuildTimer;
    QElapsedTimer _sinceRebuild;
    qint64 _lastRebuildMs = 0;
    NetworkFolderNotifier _selected;
    std::unique_ptr<UploadPageFlow> _flow;

    PatientInfo* _patientInfo = nullptr;
    QLabel* _title = nullptr;
    QWidget* _empty = nullptr;
    QPushButton* _addFirst = nullptr;
    QWidget* _main = nullptr;
    NetworkFolderPanel* _panel = nullptr;
    QWidget* _line = nullptr;
    NetworkFolderPreview* _preview = nullptr;
};
