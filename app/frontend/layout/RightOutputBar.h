#pragma once

#include "backend/ExaminationFile.h"
#include "backend/Patient.h"
#include "backend/XJVContainer.h"
#include "backend/export/ImportItem.h"
#include "backend/util/Logger.h"
#include "frontend/layout/SidebarKey.h"
#include "frontend/layout/SidebarState.h"

#include <QFuture>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ResponsiveBar;
class SidebarTransformerModel;

// The icon bar at the right edge of the main layout: its four items hand the
// selected files on (GDT result, export dialog, other programs, clipboard).
// It slides in from one bar width to the right together with the left bar and
// is reached through the side-bar model's right key while it exists.
//
// "GDT Export" loads the selected files one after another and hands them to
// the GDT step of UploadManager. Files that could not be loaded are left out
// and named in a notice, so the practice management system never gets the
// "image not found" picture under a file's name; without any loaded file no
// result is written. The patient is the one open at the tap: when the loads
// end under another patient or on the dashboard, nothing is written. While
// one GDT export loads, another tap on it starts nothing.
class RightOutputBar : public QWidget, public SidebarState {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 250;
    static constexpr int kFlashMs = 750;
    static constexpr int kIconAnimationMs = 300;

    enum Item { GdtExport = 0, Export = 1, OpenExternally = 2, WordProcessor = 3 };

    RightOutputBar(SidebarKey<SidebarState>& key, int inMs, int outMs, QWidget* parent = nullptr);
    ~RightOutputBar() override;

    // Lets the side-bar model build this bar for its right key.
    static void registerWith(SidebarTransformerModel& model);

    // SidebarState
    void animateForward() override;
    void animateBackward() override;

    // The tap handler of the bar; the future completes once the action has
    // been started (or refused).
    QFuture<void> _handleIndexChange(int index);

    int activeIndex() const { return _activeIndex; }
    // The slide position: (1, 0) out, (0, 0) in.
    QPointF offset() const { return _rightSideBarOffset; }
    QVariantAnimation* animationController() { return &_animationController; }
    ResponsiveBar* bar() const { return _bar; }
    int inDurationMs() const { return _inMs; }
    int outDurationMs() const { return _outMs; }
    // True from a "GDT Export" tap until its files are loaded and handed on.
    bool gdtExportRunning() const { return _gdtRunning; }

    // The GDT record of one selected file and its loaded container.
    static ImportItem gdtRecord(const ExaminationFile& file, const XJVContainer& container);
    // The German notice naming the files left out of a GDT result.
    static QString skippedFilesText(const QStringList& names);
    static QString skippedFilesTitle();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A selected file and what its load gave: none for a failed load.
    struct Loaded {
        ExaminationFile file;
        std::optional<XJVContainer> container;
    };
    using WhenLoaded = std::function<void(const QList<Loaded>&)>;
    struct LoadRun;

    void _run(bool forward);
    void _placeBar();
    void _setActiveIndex(int index);
    // Loads `files` one after another; `done` runs only while this bar exists.
    void _loadAll(const QList<ExaminationFile>& files, WhenLoaded done);
    void _loadNext(const std::shared_ptr<LoadRun>& run);

    void _gdtExport();
    void _finishGdtExport(const Patient& patient, const QString& timeText, const QList<Loaded>& loaded);
    void _openExternally(const std::function<void()>& started);
    void _export();
    void _copyToClipboard();

    SidebarKey<SidebarState>& _key;
    int _inMs;
    int _outMs;
    QVariantAnimation _animationController;
    QPointF _rightSideBarOffset{1.0, 0.0};
    QTimer _delay;
    QTimer _flash;
    int _activeIndex = -1;
    bool _gdtRunning = false;
    ResponsiveBar* _bar = nullptr;
    Logger _log{QStringLiteral("RightOutputBar")};
};
