/*
 * Slides the right bar in and out and passes the selected files to the action that is tapped.
 * _handleIndexChange() highlights the item briefly and starts one of four actions. The GDT export
 * and opening in other programs first load the files through _loadAll() and _loadNext(), one at a
 * time, and continue in a callback; the export dialog and the clipboard receive the file list
 * itself. Because loading takes time, the GDT export remembers the patient at the tap and compares
 * it with the open one before writing.
 */
#include "frontend/layout/RightOutputBar.h"

#include "backend/CancellationToken.h"
#include "backend/Category.h"
#include "backend/GraphQLNumber.h"
#include "backend/ImageLoader.h"
#include "backend/SelectedImageStorage.h"
#include "backend/export/CopyClipboardManager.h"
#include "backend/export/ExportManager.h"
#include "backend/export/ImageOpener.h"
#include "backend/export/UploadManager.h"
#include "backend/export/UploadMessage.h"
#include "backend/gdt/ExportGDT.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "helpers/Config.h"
#include "helpers/NoticeDialog.h"
#include "helpers/ResponsiveBar.h"
#include "helpers/ResponsiveBarItem.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QColor>
#include <QDateTime>
#include <QEasingCurve>
#include <QLocale>
#include <QPromise>
#include <QResizeEvent>

#include <exception>

namespace {

// The positions must match the Item enum, since the bar reports a tap by index: 0 is the GDT
// export and 3 the word processor item.
QList<ResponsiveBarItem> barItems()
{
    return {ResponsiveBarItem(QStringLiteral("arrow_outward"), QStringLiteral("arrow_outward"),
                              QStringLiteral("GDT Export")),
            ResponsiveBarItem(QStringLiteral("output"), QStringLiteral("output"), QStringLiteral("Export")),
            ResponsiveBarItem(QStringLiteral("open_in_new"), QStringLiteral("open_in_new"),
                              QStringLiteral("Extern öffnen")),
            ResponsiveBarItem(QStringLiteral("now_wallpaper"), QStringLiteral("now_wallpaper"),
                              QStringLiteral("Textverarbeitung"))};
}

// The standard ease-in-out curve: cubic Bézier (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// A future that is already complete, for actions with nothing to wait for. The promise must be
// finished before it is destroyed, otherwise QPromise cancels the future.
QFuture<void> finishedFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// The patient stored under current_patient, when there is one.
std::optional<Patient> storedPatient(const Logger& log)
{
    try {
        Box* box = BoxStore::patient();
        if (!box)
            return std::nullopt;
        const QVariant value = box->get(QStringLiteral("current_patient"));
        // The type is compared first because QVariant::value() returns a default-constructed
        // Patient on a mismatch, which would pass for a real one.
        if (value.metaType() == QMetaType::fromType<Patient>())
            return value.value<Patient>();
    } catch (const std::exception& e) {
        log.shout(QStringLiteral("Cannot read current_patient: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// When the content cannot be read, the answer is false and the caller goes on as if another page
// were shown.
bool dashboardShown(const Logger& log)
{
    try {
        return ContentTransformerModel::currentContent().toString() == QStringLiteral("DASHBOARD");
    } catch (const std::exception& e) {
        log.shout(QStringLiteral("Cannot read current_content: ") + QString::fromUtf8(e.what()));
    }
    return false;
}

// Leaves out the dot when there is no extension: "scan" and "jpg" give "scan.jpg", "scan" alone
// stays "scan".
QString displayName(const ExaminationFile& file)
{
    return file.extension.isEmpty() ? file.fileName : file.fileName + QLatin1Char('.') + file.extension;
}

} // namespace

// The state of one loading run, shared by its pending continuations. The size of `loaded` is also
// the index of the next file, so each file must add exactly one entry, even when its load fails.
struct RightOutputBar::LoadRun {
    QList<ExaminationFile> files;
    QList<Loaded> loaded;
    WhenLoaded done;
};

RightOutputBar::RightOutputBar(SidebarKey<SidebarState>& key, int inMs, int outMs, QWidget* parent)
    : QWidget(parent), _key(key), _inMs(inMs), _outMs(outMs)
{
    const Config& config = Config::instance();
    // Offset 1 is one bar width to the right, 0 is in place. _run() replaces both values before
    // each slide.
    _animationController.setStartValue(1.0);
    _animationController.setEndValue(0.0);
    _animationController.setDuration(kSlideMs);
    _animationController.setEasingCurve(easeInOut());
    connect(&_animationController, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _rightSideBarOffset = QPointF(value.toDouble(), 0.0);
        _placeBar();
    });

    _delay.setSingleShot(true);
    _flash.setSingleShot(true);
    _flash.setInterval(kFlashMs);
    // Ends the brief highlight after a tap, however long the action itself takes.
    connect(&_flash, &QTimer::timeout, this, [this] { _setActiveIndex(-1); });

    _bar = new ResponsiveBar(barItems(), _activeIndex, [this](int index) { _handleIndexChange(index); },
                             QColor(0x2D, 0x3C, 0x66), QColor(0xFF, 0xFF, 0xFF), QColor(0xE8, 0xE8, 0xF5),
                             config.animations_activated ? kIconAnimationMs : 0, this);
    // Qt fills no background for this widget, so it does not paint over the strip the bar leaves
    // free while sliding.
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    _placeBar();
    // Attached last, because from here the model can start a slide, which needs _bar.
    _key.attach(this);
}

RightOutputBar::~RightOutputBar()
{
    _key.detach(this);
}

void RightOutputBar::registerWith(SidebarTransformerModel& model)
{
    model.setRightBarFactory([](SidebarKey<SidebarState>& key, int inMs, int outMs) -> QWidget* {
        return new RightOutputBar(key, inMs, outMs);
    });
}

// The horizontal size policy is Fixed, so a layout takes the width from this hint.
QSize RightOutputBar::sizeHint() const
{
    return _bar->sizeHint();
}

void RightOutputBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _placeBar();
}

// Turns the offset into pixels: 0.5 at a width of 80 puts the bar at x = 40. Its size never
// changes, and the part past this widget's edge is clipped.
void RightOutputBar::_placeBar()
{
    const int w = width();
    _bar->setGeometry(qRound(_rightSideBarOffset.x() * w), qRound(_rightSideBarOffset.y() * height()), w, height());
}

// Sets the slide length for this run and for the following animateBackward(), which leaves the
// duration alone.
void RightOutputBar::animateForward()
{
    const bool animated = Config::instance().animations_activated;
    _animationController.setDuration(animated ? kSlideMs : 0);
    _run(true);
}

void RightOutputBar::animateBackward()
{
    _run(false);
}

// Waits as long as one slide takes and then moves the bar, so with animations on it arrives about
// 500 ms after the call. A new call replaces a waiting one; a slide already running goes on until
// the wait is over.
void RightOutputBar::_run(bool forward)
{
    const bool animated = Config::instance().animations_activated;
    const int delay = animated ? kSlideMs : 0;
    _delay.stop();
    // Each call connects a new lambda. Without this, the earlier ones would stay connected and run
    // on the same timeout, in the old direction too.
    _delay.disconnect(this);
    auto go = [this, forward] {
        _animationController.stop();
        const double target = forward ? 0.0 : 1.0;
        if (_animationController.duration() == 0 || _rightSideBarOffset.x() == target) {
            // No animation, or already there: the bar is at its end at once.
            _rightSideBarOffset = QPointF(target, 0.0);
            _placeBar();
            return;
        }
        // From where the bar stands, so a reversal midway does not jump.
        _animationController.setStartValue(_rightSideBarOffset.x());
        _animationController.setEndValue(target);
        _animationController.start();
    };
    if (delay == 0) {
        go();
        return;
    }
    connect(&_delay, &QTimer::timeout, this, go);
    _delay.start(delay);
}

void RightOutputBar::_setActiveIndex(int index)
{
    _activeIndex = index;
    _bar->setActiveIndex(index);
}

QFuture<void> RightOutputBar::_handleIndexChange(int index)
{
    _setActiveIndex(index);
    // A second tap restarts the timer, so the newest highlight gets its full time.
    _flash.start();
    try {
        switch (index) {
        case GdtExport:
            _gdtExport();
            break;
        case Export:
            _export();
            break;
        case OpenExternally: {
            // Shared because std::function needs a copyable callable and QPromise can only be
            // moved. If the last copy goes without finish(), for example because the bar was
            // deleted during the loads, QPromise cancels the future.
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            QFuture<void> started = promise->future();
            _openExternally([promise] { promise->finish(); });
            return started;
        }
        case WordProcessor:
            _copyToClipboard();
            break;
        default:
            Logger(QString()).shout(QStringLiteral("something went wrong while loading pageindex: ")
                                    + QString::number(index));
            break;
        }
    } catch (const std::exception& e) {
        _log.shout(QStringLiteral("Output action ") + QString::number(index) + QStringLiteral(" failed: ")
                   + QString::fromUtf8(e.what()));
    }
    return finishedFuture();
}

// Prefers the preview over the file's own bytes, and the size is that of the bytes chosen. The
// extension test ignores case, so "DCM" also becomes "jpg", while others are kept as written.
ImportItem RightOutputBar::gdtRecord(const ExaminationFile& file, const XJVContainer& container)
{
    const QByteArray bytes = container.hasPreview() ? *container.preview() : container.bytes();
    const QString extension =
        file.extension.toLower() == QStringLiteral("dcm") ? QStringLiteral("jpg") : file.extension;
    return ImportItem(QVariantMap{{QStringLiteral("name"), file.fileName},
                                  {QStringLiteral("size"), qint64(bytes.size())},
                                  {QStringLiteral("extension"), extension},
                                  {QStringLiteral("comment"), file.comment},
                                  {QStringLiteral("category"), file.categoryName},
                                  {QStringLiteral("bytes"), bytes}});
}

QString RightOutputBar::skippedFilesTitle()
{
    return QStringLiteral("Nicht alle Bilder konnten geladen werden");
}

// Chooses the singular or plural sentence and puts each name on its own line. The caller asks for
// it only when at least one file was skipped.
QString RightOutputBar::skippedFilesText(const QStringList& names)
{
    const QString list = QStringLiteral("\n") + names.join(QStringLiteral("\n"));
    if (names.size() == 1)
        return QStringLiteral("Die folgende Datei konnte nicht geladen werden und wurde nicht an die "
                              "Praxisverwaltung übergeben:")
               + list;
    return QStringLiteral("Die folgenden Dateien konnten nicht geladen werden und wurden nicht an die "
                          "Praxisverwaltung übergeben:")
           + list;
}

// With an empty list `done` runs at once, before this method returns.
void RightOutputBar::_loadAll(const QList<ExaminationFile>& files, WhenLoaded done)
{
    auto run = std::make_shared<LoadRun>();
    run->files = files;
    run->done = std::move(done);
    _loadNext(run);
}

// Loads the file after the last recorded one and calls itself again when the result is in. With
// three files and one entry in `loaded`, it takes index 1; with three entries it calls `done`.
void RightOutputBar::_loadNext(const std::shared_ptr<LoadRun>& run)
{
    if (run->loaded.size() == run->files.size()) {
        // Taken out of the run first, so the callback cannot be called twice and its captures are
        // released once it returns.
        const WhenLoaded done = std::move(run->done);
        run->done = {};
        done(run->loaded);
        return;
    }
    const ExaminationFile file = run->files.at(run->loaded.size());
    QFuture<XJVContainer> load;
    try {
        load = ImageLoader::instance().getImageBytesFromFileId(file.id, CancellationToken());
    } catch (const std::exception& e) {
        _log.severe(QStringLiteral("Cannot load ") + displayName(file) + QStringLiteral(": ")
                    + QString::fromUtf8(e.what()));
        run->loaded.append({file, std::nullopt});
        // Goes on through the event loop instead of calling directly, so a long row of failing
        // files does not nest calls. With `this` as context, the timer does nothing once the bar
        // is gone.
        QTimer::singleShot(0, this, [this, run] { _loadNext(run); });
        return;
    }
    // A failed load counts as not loaded; the next file is loaded either way.
    // When the bar goes, the continuation is dropped and the run ends.
    load.then(this, [](const XJVContainer& container) { return std::optional<XJVContainer>(container); })
        .onFailed(this,
                  [this, file](const std::exception& e) {
                      _log.warning(QStringLiteral("Cannot load ") + displayName(file) + QStringLiteral(": ")
                                   + QString::fromUtf8(e.what()));
                      // Returns an empty optional, the same type the success step yields, so the
                      // last step handles both outcomes alike.
                      return std::optional<XJVContainer>();
                  })
        .onFailed(this,
                  [this, file] {
                      // Catches exceptions not derived from std::exception. It has to follow the
                      // typed handler, as it accepts everything.
                      _log.warning(QStringLiteral("Cannot load ") + displayName(file));
                      return std::optional<XJVContainer>();
                  })
        .then(this, [this, run, file](const std::optional<XJVContainer>& container) {
            // `done` also runs inside this call after the last file. Without the catch, its
            // exception would end up in a future nobody reads.
            try {
                run->loaded.append({file, container});
                _loadNext(run);
            } catch (const std::exception& e) {
                _log.shout(QStringLiteral("Loading the selected files stopped: ") + QString::fromUtf8(e.what()));
            }
        });
}

// Checks in turn for a running export, an empty selection and a missing patient, and starts
// loading only when all three pass.
void RightOutputBar::_gdtExport()
{
    if (_gdtRunning) {
        _log.info(QStringLiteral("GDT export already running: tap ignored"));
        return;
    }
    const QList<ExaminationFile> files = SelectedImageStorage::selectedImageDetails();
    if (files.isEmpty()) {
        ExportGDT::noImagesSelected(this, Config::instance());
        return;
    }
    const std::optional<Patient> patient = storedPatient(_log);
    if (!patient) {
        _log.warning(QStringLiteral("GDT export without current_patient: nothing written"));
        NoticeDialog::show(this, QStringLiteral("Kein Patient geöffnet"),
                           QStringLiteral("Der GDT-Export ist nur für einen geöffneten Patienten möglich."));
        return;
    }
    // The time is that of the tap, not of the end of loading. The C locale keeps plain digits on
    // every system: 14:07:09 ends the text with "140709".
    const QString timeText =
        QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddMMyyyy-HHmmss"));
    // Set before loading starts, because with results already at hand the callback may run inside
    // _loadAll(). Setting it afterwards would then leave it true and block later taps.
    _gdtRunning = true;
    const Patient tapped = *patient;
    _loadAll(files, [this, tapped, timeText](const QList<Loaded>& loaded) {
        // Cleared before the export step, so that an early return or an exception there still
        // allows the next tap.
        _gdtRunning = false;
        _finishGdtExport(tapped, timeText, loaded);
    });
}

void RightOutputBar::_finishGdtExport(const Patient& patient, const QString& timeText, const QList<Loaded>& loaded)
{
    // Read again because the user can switch patients while files load. No open patient counts as
    // a change.
    const std::optional<Patient> now = storedPatient(_log);
    if (!now || now->id != patient.id) {
        _log.warning(QStringLiteral("GDT export of patient ") + QString::number(patient.id)
                     + QStringLiteral(" dropped: another patient is open now"));
        return;
    }
    // The patient check passes as long as the stored id is the same, whatever page is shown, so
    // the page is tested separately.
    if (dashboardShown(_log)) {
        _log.warning(QStringLiteral("GDT export of patient ") + QString::number(patient.id)
                     + QStringLiteral(" dropped: the dashboard is shown now"));
        return;
    }

    QList<ImportItem> records;
    QStringList skipped;
    for (const Loaded& item : loaded) {
        // The order matters: isPlaceholder() may only be called when there is a container. A
        // placeholder is treated like a failed load.
        if (!item.container || item.container->isPlaceholder()) {
            skipped.append(displayName(item.file));
            continue;
        }
        records.append(gdtRecord(item.file, *item.container));
    }
    // The notice does not stop the export. With three files and one failure, it names that file
    // and the other two go on.
    if (!skipped.isEmpty()) {
        _log.warning(QStringLiteral("GDT export leaves out ") + QString::number(skipped.size())
                     + QStringLiteral(" file(s) that could not be loaded"));
        NoticeDialog::show(this, skippedFilesTitle(), skippedFilesText(skipped));
    }
    if (records.isEmpty()) {
        _log.warning(QStringLiteral("GDT export: no file could be loaded, nothing written"));
        return;
    }

    // Comment and category for the whole upload come from the first record that loaded. If the
    // first selected file was skipped, the next one takes this role.
    const ImportItem& first = records.first();
    UploadOptions options;
    options.comment = first.value(QStringLiteral("comment")).toString();
    UploadManager upload(records, timeText, std::make_shared<UploadMessage>(), patient, options);
    upload.setSelectedCategory(Category(GraphQLNumber(qint64(-1)), first.value(QStringLiteral("category")).toString()));
    upload.exportGDT(this);
}

void RightOutputBar::_export()
{
    const QList<ExaminationFile> files = SelectedImageStorage::selectedImageDetails();
    if (files.isEmpty()) {
        ExportGDT::noImagesSelected(this, Config::instance());
        return;
    }
    ExportManager(this, files).start();
}

// An empty selection is not refused here: the callback runs at once and passes an empty list on.
void RightOutputBar::_openExternally(const std::function<void()>& started)
{
    const QList<ExaminationFile> files = SelectedImageStorage::selectedImageDetails();
    _loadAll(files, [this, started](const QList<Loaded>& loaded) {
        QList<XJVContainer> containers;
        for (const Loaded& item : loaded)
            if (item.container)
                containers.append(*item.container);
        auto* opener = new ImageOpener(this, this);
        // The opener must live until its future ends, so it is on the heap and disposed of from
        // there. The guard turns null if it was deleted earlier, and deleteLater() keeps it alive
        // while its own code may still be on the stack.
        QPointer<ImageOpener> guard(opener);
        auto dispose = [guard] {
            if (guard)
                guard->deleteLater();
        };
        // Success, failure and cancellation each need a handler, because then() alone runs only on
        // success and the opener would remain after the other two.
        opener->openAll(containers)
            .then(this, dispose)
            .onFailed(this, [dispose] { dispose(); })
            .onCanceled(this, dispose);
        // Signals that opening has begun; it does not wait for openAll() to complete.
        started();
    });
}

void RightOutputBar::_copyToClipboard()
{
    const QList<ExaminationFile> files = SelectedImageStorage::selectedImageDetails();
    if (files.isEmpty()) {
        ExportGDT::noImagesSelected(this, Config::instance());
        return;
    }
    // Disposed of in the same way as the opener in _openExternally(): a guarded deleteLater() on
    // each of the three outcomes of start().
    auto* copy = new CopyClipboardManager(this, files, this);
    QPointer<CopyClipboardManager> guard(copy);
    auto dispose = [guard] {
        if (guard)
            guard->deleteLater();
    };
    copy->start().then(this, dispose).onFailed(this, [dispose] { dispose(); }).onCanceled(this, dispose);
}
