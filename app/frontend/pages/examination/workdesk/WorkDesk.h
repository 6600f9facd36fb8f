#pragma once

#include "backend/ExaminationFile.h"
#include "backend/Patient.h"
#include "backend/XJVContainer.h"
#include "backend/util/Logger.h"
#include "frontend/pages/examination/workdesk/WorkDeskState.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class AnimatedDialog;
class QFrame;
class QGraphicsScene;
class QLabel;
class QPushButton;
class QToolButton;
class WorkDeskContainer;
class WorkDeskDrawer;
class WorkDeskView;

// The work desk: a free light table for the selected images, in place of
// the examinations of the patient screen. It loads the files it is given
// one after another once its first frame is drawn, puts up to eight images
// on the desk and the rest into the drawer, and names the files it cannot
// show. Everything it does is on copies: it reads, it never writes back, and
// it forgets everything when it goes.
//
// The loading and its dialog belong to this desk: once it is left (Escape,
// or leave() when the patient screen changes) or destroyed, no further read
// is sent, late results are dropped and no dialog opens.
//
//   auto* desk = new WorkDesk(SelectedImageStorage::selectedImageDetails(), patient,
//                             [this] { closeWorkdesk(); });
class WorkDesk : public QWidget {
    Q_OBJECT
public:
    WorkDesk(QList<ExaminationFile> files, Patient patient, std::function<void()> onLeave,
             QWidget* parent = nullptr);
    ~WorkDesk() override;

    // Stops the loading, closes the desk's dialogs and calls the return
    // callback once (Escape does this).
    void leave();
    bool isLeaving() const { return _leaving; }

    // Starts loading now instead of after the first frame (tests, benchmark).
    void startLoading();
    bool loadingStarted() const { return _loadingStarted; }
    bool loadingFinished() const { return _loadingFinished; }
    int unsupportedCount() const { return _unsupportedCount; }

    WorkDeskState& state() { return _state; }
    const Patient& patient() const { return _patient; }
    WorkDeskView* view() const { return _view; }
    QGraphicsScene* scene() const { return _scene; }
    WorkDeskDrawer* drawer() const { return _drawer; }
    WorkDeskContainer* container(int id) const { return _items.value(id); }
    QList<WorkDeskContainer*> containers() const { return _items.values(); }
    QLabel* titleLabel() const { return _title; }
    QFrame* toolPanel() const { return _toolPanel; }
    QToolButton* gridButton() const { return _gridButton; }
    QToolButton* alignButton() const { return _alignButton; }
    QToolButton* zoomOutButton() const { return _zoomOutButton; }
    QToolButton* zoomInButton() const { return _zoomInButton; }
    QPushButton* storageButton() const { return _storageButton; }
    AnimatedDialog* unsupportedDialog() const { return _unsupportedDialog; }

    // --- the desk's tools and list moves (each followed by a rebuild)
    void toggleGrid();
    void alignImages();
    void zoomInAll();
    void zoomOutAll();
    void bringToFront(int id);
    void moveToStorage(int id);
    void moveToWorkdesk(int id);
    void openDrawer();
    void closeDrawer();

    // The window's size in logical pixels.
    QSizeF windowSize() const;

signals:
    // Each image shown once loaded, and the end of the loading.
    void imageLoaded(int id);
    void loadingDone(int unsupportedCount);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _buildTools();
    void _layoutOverlays();
    void _rebuild();
    void _loadNext(int index);
    void _loaded(int index, const ExaminationFile& file, const XJVContainer& container);
    void _finishLoading();
    void _cannotLoadNotification(int count);
    WorkDeskContainer* _makeContainer(const WorkDeskImageData& image);
    bool _stillAsked() const { return !_leaving; }

    Logger _log{QStringLiteral("WorkDesk")};
    QList<ExaminationFile> _files;
    Patient _patient;
    std::function<void()> _onLeave;
    WorkDeskState _state;
    QGraphicsScene* _scene = nullptr;
    WorkDeskView* _view = nullptr;
    QHash<int, WorkDeskContainer*> _items;
    QLabel* _title = nullptr;
    QFrame* _toolPanel = nullptr;
    QToolButton* _gridButton = nullptr;
    QToolButton* _alignButton = nullptr;
    QToolButton* _zoomOutButton = nullptr;
    QToolButton* _zoomInButton = nullptr;
    QPushButton* _storageButton = nullptr;
    WorkDeskDrawer* _drawer = nullptr;
    QPointer<AnimatedDialog> _unsupportedDialog;
    bool _leaving = false;
    bool _loadingStarted = false;
    bool _loadingFinished = false;
    bool _firstShow = true;
    int _unsupportedCount = 0;
};
