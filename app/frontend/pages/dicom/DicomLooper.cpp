/*
 * Takes the image files that one DICOM device writes for a patient into the ImageStorageModel of a
 * screen. startLoop() fetches the store path, picks the device folder by index, puts a lock file
 * in it and polls until the patient's folder exists. Then a folder watch and one listing feed
 * files to settle(), and check() hands over those that stopped changing. Progress sits in static
 * members, so one intake runs at a time. Each accepted start and each stop raises `_generation`;
 * late callbacks compare it with their own number and give up. After a failure too, stopLoop()
 * must precede the next start.
 */
#include "frontend/pages/dicom/DicomLooper.h"

#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/MacosHelper.h"
#include "helpers/PelvaneDialog.h"
#include "platform/FolderWatch.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <exception>
#include <memory>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("DicomLooper"));
    return log;
}

DicomLooper::Timing& timingValue()
{
    static DicomLooper::Timing t;
    return t;
}

// A file being checked for completeness.
struct Settle {
    qint64 size = -1;
    QDateTime modified;
    QElapsedTimer since;
    QTimer* timer = nullptr;
};

// What a running start owns: the watch and the checks. Dropped by a stop.
struct Intake {
    int generation = 0;
    QString folder;
    QPointer<QWidget> element;
    FolderWatch* watch = nullptr;
    QHash<QString, Settle> settling;
    QObject* timers = new QObject; // parent of the check timers: a stop ends them all

    Intake() = default;
    Intake(const Intake&) = delete;
    Intake& operator=(const Intake&) = delete;
    // A stop may come from inside one of these objects' signals: they go
    // once control is back in the event loop, silenced at once.
    ~Intake()
    {
        if (watch) {
            watch->disconnect();
            watch->deleteLater();
        }
        for (QTimer* timer : timers->findChildren<QTimer*>())
            timer->stop();
        timers->deleteLater();
    }
};

// Set once the watch runs and until a stop or failure; null while starting or polling, so each
// user tests it.
std::unique_ptr<Intake>& intake()
{
    static std::unique_ptr<Intake> current;
    return current;
}

QObject* context()
{
    return QCoreApplication::instance();
}

void writeMyDevice(const QVariant& value)
{
    if (Box* app = BoxStore::application())
        app->put(QStringLiteral("myDicomDevice"), value);
}

QString myDeviceText()
{
    Box* app = BoxStore::application();
    const QVariant value = app ? app->get(QStringLiteral("myDicomDevice")) : QVariant();
    return value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("null");
}

} // namespace

// The steps of one start, each checked against the generation it began with.
struct DicomLooperRun {
    // `_running` alone would not do: after a stop and a quick restart it is true again, while
    // callbacks of the first run may still be due. With start 1, stop 2 and start 3, a callback
    // holding 1 fails the comparison.
    static bool current(int generation) { return DicomLooper::_running && DicomLooper::_generation == generation; }

    // Reports only for the run still in force, but finishes the promise in each case, since a
    // waiting caller has to be released. `_running` stays set, so startLoop() does nothing until
    // stopLoop() is called.
    static void fail(int generation, QPointer<QWidget> element, QPromise<void>& promise)
    {
        if (current(generation)) {
            DicomLooper::_state = DicomLooper::State::Failed;
            DicomLooper::_notifyDicomAccessDenied(element);
        }
        promise.finish();
    }

    static void begin(int generation, qint64 patientId, QPointer<QWidget> element, int deviceIndex,
                      std::shared_ptr<QPromise<void>> promise)
    {
        // The copying lambda is why the promise sits in a shared_ptr: QPromise can only be moved,
        // and poll() passes it on from timer to timer.
        DicomLooper::_fetchDicomPath().then(context(), [=](const std::optional<QString>& store) {
            if (!current(generation)) {
                promise->finish();
                return;
            }
            if (!store || !DicomLooper::_canAccessDicomPath(*store)) {
                fail(generation, element, *promise);
                return;
            }
            try {
                QString error;
                const QStringList devices = DicomLooper::deviceFolders(*store, &error);
                if (!error.isEmpty())
                    throw std::runtime_error(error.toStdString());
                if (devices.isEmpty() || deviceIndex < 0 || deviceIndex >= devices.size()) {
                    logger().shout(QStringLiteral("Invalid deviceIndex: ") + QString::number(deviceIndex));
                    fail(generation, element, *promise);
                    return;
                }
                const QString deviceFolder = QDir(*store).filePath(devices.at(deviceIndex));
                logger().info(QStringLiteral("Starting DicomLooper for device #") + QString::number(deviceIndex)
                              + QStringLiteral(" - with patient # ") + QString::number(patientId));
                logger().info(QStringLiteral("Setting myDicomDevice to ") + QString::number(deviceIndex));
                writeMyDevice(deviceIndex);
                const QString lock = deviceFolder + QStringLiteral("/device.lock");
                // The file stays empty; its existence is the signal. NewOnly fails when another
                // client creates the lock after the first test, and the second test accepts that
                // case, so only a lock that is still absent is an error.
                if (!QFileInfo::exists(lock)) {
                    QFile file(lock);
                    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo::exists(lock))
                        throw std::runtime_error(
                            (QStringLiteral("cannot create ") + lock + QStringLiteral(": ") + file.errorString())
                                .toStdString());
                }
                DicomLooper::_lockFile = lock;
                DicomLooper::_state = DicomLooper::State::Polling;
                const QString folder = deviceFolder + QStringLiteral("/imagestorage/") + QString::number(patientId);
                poll(generation, folder, element, promise);
            } catch (const std::exception& e) {
                logger().shout(QStringLiteral("Error accessing device folder: ") + QString::fromUtf8(e.what()));
                fail(generation, element, *promise);
            }
        });
    }

    // Waits for the patient's folder without a time limit: each round books the next after pollMs.
    // A stop does not cancel the booked round; it runs once more, finds its generation outdated
    // and finishes the promise. Until then the future from startLoop() stays open.
    static void poll(int generation, const QString& folder, QPointer<QWidget> element,
                     std::shared_ptr<QPromise<void>> promise)
    {
        if (!current(generation)) {
            promise->finish();
            return;
        }
        const QFileInfo info(folder);
        if (!(info.isDir() && !info.isSymLink())) {
            QTimer::singleShot(timingValue().pollMs, context(),
                               [=] { poll(generation, folder, element, promise); });
            return;
        }
        logger().info(QStringLiteral("Folder detected: ") + folder);
        DicomLooper::_patientFolder = folder;
        DicomLooper::_state = DicomLooper::State::Taking;
        try {
            auto run = std::make_unique<Intake>();
            run->generation = generation;
            run->folder = folder;
            run->element = element;
            // The watch first, then the listing: a file arriving in between
            // is seen by one of them (a path is taken once either way).
            logger().info(QStringLiteral("watch for creation"));
            // The intake owns the watch through a raw pointer, because its destructor needs
            // deleteLater() rather than an immediate delete. If start() fails, the throw destroys
            // `run` and the watch goes with it.
            run->watch = FolderWatch::create(folder, timingValue().relistMs).release();
            QString error;
            if (!run->watch->start(&error))
                throw std::runtime_error(error.toStdString());
            QObject::connect(run->watch, &FolderWatch::changed, context(),
                             [generation](FolderWatch::Kind kind, const QString& path) {
                                 onEvent(generation, kind, path);
                             });
            // Must stand before the listing: settle() looks its run up in intake() and would
            // ignore each file found without it.
            intake() = std::move(run);
            const QFileInfoList entries
                = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                             QDir::Unsorted);
            for (const QFileInfo& entry : entries) {
                if (!DicomLooper::isIntakeFile(entry.filePath(), folder))
                    continue;
                logger().info(QStringLiteral("Found ") + entry.filePath());
                settle(generation, entry.filePath());
            }
            DicomLooper::_state = DicomLooper::State::Watching;
        } catch (const std::exception& e) {
            intake().reset();
            logger().shout(QStringLiteral("Error accessing device folder: ") + QString::fromUtf8(e.what()));
            fail(generation, element, *promise);
            return;
        }
        // Finished means that the watch is on and the files found have their checks running, not
        // that a file has been taken.
        promise->finish();
    }

    static void onEvent(int generation, FolderWatch::Kind kind, const QString& path)
    {
        Intake* run = intake().get();
        if (!current(generation) || !run || run->generation != generation)
            return;
        // Tested before isIntakeFile(), which looks at the disk: a file that is gone would fail
        // there and keep its timer until the next check.
        if (kind == FolderWatch::Kind::Deleted || kind == FolderWatch::Kind::MovedOut) {
            drop(path);
            return;
        }
        if (!DicomLooper::isIntakeFile(path, run->folder))
            return;
        if (kind == FolderWatch::Kind::MovedIn) {
            // Renamed in: it arrived whole.
            logger().info(QStringLiteral("New file detected: ") + path);
            drop(path);
            DicomLooper::_processExFile(path, run->element);
            return;
        }
        if (run->settling.contains(path))
            return; // its check sees the change
        if (kind == FolderWatch::Kind::Created)
            logger().info(QStringLiteral("New file detected: ") + path);
        settle(generation, path);
    }

    // Often runs inside the timeout of the very timer it ends, by way of check(), hence
    // deleteLater(). Does nothing for a path without a check. Iterators to the entry are invalid
    // afterwards.
    static void drop(const QString& path)
    {
        Intake* run = intake().get();
        if (!run)
            return;
        const auto it = run->settling.find(path);
        if (it == run->settling.end())
            return;
        it->timer->stop();
        it->timer->deleteLater();
        run->settling.erase(it);
    }

    // Checks the file every settleMs; takes it once two checks agree.
    static void settle(int generation, const QString& path)
    {
        Intake* run = intake().get();
        if (!run || run->settling.contains(path))
            return;
        if (ImageStorageModel* model = ImageStorageModel::of(run->element); model && model->hasCached(path))
            return;
        Settle s;
        const QFileInfo info(path);
        // This reading counts as the first of the two, so an unchanged file is taken at the first
        // timeout. Sizes of 1000 here, then 4096 and 4096 at the timeouts, take it at the second.
        s.size = info.size();
        s.modified = info.lastModified();
        s.since.start();
        s.timer = new QTimer(run->timers);
        s.timer->setInterval(timingValue().settleMs);
        QObject::connect(s.timer, &QTimer::timeout, context(), [generation, path] { check(generation, path); });
        s.timer->start();
        run->settling.insert(path, s);
    }

    static void check(int generation, const QString& path)
    {
        Intake* run = intake().get();
        if (!current(generation) || !run || run->generation != generation)
            return;
        const auto it = run->settling.find(path);
        if (it == run->settling.end())
            return;
        QFileInfo info(path);
        if (!DicomLooper::isIntakeFile(path, run->folder)) {
            drop(path);
            return;
        }
        const qint64 size = info.size();
        const QDateTime modified = info.lastModified();
        // An empty file never passes, however long it stays unchanged; it ends at the limit below.
        // Both size and time must match, so a rewrite of equal length still counts as a change.
        if (size > 0 && size == it->size && modified == it->modified) {
            drop(path);
            DicomLooper::_processExFile(path, run->element);
            return;
        }
        // Comes after the comparison, so a file that has just settled is taken even past the
        // limit. A file given up here gets a new check with a fresh limit when another change
        // event names it.
        if (it->since.elapsed() >= timingValue().settleLimitMs) {
            logger().warning(QStringLiteral("File did not settle, not taken: ") + path);
            drop(path);
            return;
        }
        it->size = size;
        it->modified = modified;
    }
};

DicomLooper::Timing DicomLooper::timing()
{
    return timingValue();
}

void DicomLooper::setTiming(const Timing& timing)
{
    timingValue() = timing;
}

// A call during a run returns a finished future and keeps the present device and patient, whatever
// it asks for. Otherwise the state is set before begin(), whose callbacks test `_running` and
// `_generation`.
QFuture<void> DicomLooper::startLoop(qint64 patientId, QWidget* element, int deviceIndex)
{
    if (_running)
        return QtFuture::makeReadyFuture();
    _running = true;
    _state = State::Starting;
    const int generation = ++_generation;
    _deviceIndex = deviceIndex;
    _patientId = patientId;
    _lockFile.clear();
    _patientFolder.clear();
    ++_startCount;
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    DicomLooperRun::begin(generation, patientId, QPointer<QWidget>(element), deviceIndex, promise);
    return future;
}

// Takes the device from the box key `currentdevice_index`. toInt() gives 0 for a missing or
// unreadable value, which would name the first device, hence the tests before the start. Whether
// the index is in range shows later, in begin().
QFuture<void> DicomLooper::startLoopWithoutDelay(qint64 patientId, QWidget* element)
{
    Box* app = BoxStore::application();
    const QVariant value = app ? app->get(QStringLiteral("currentdevice_index")) : QVariant();
    bool ok = false;
    const int index = value.toInt(&ok);
    if (!value.isValid() || value.isNull() || !ok) {
        logger().warning(QStringLiteral("No current DICOM device stored, intake not started"));
        return QtFuture::makeReadyFuture();
    }
    return startLoop(patientId, element, index);
}

// Order matters: the flag and the generation go first, so that callbacks still queued find their
// run outdated. Also works when nothing runs, and then still clears `myDicomDevice`.
void DicomLooper::stopLoop()
{
    logger().fine(QStringLiteral("Disposing DicomLooper..."));
    _running = false;
    _state = State::Idle;
    ++_generation;
    intake().reset();
    if (!_lockFile.isEmpty() && QFileInfo::exists(_lockFile))
        QFile::remove(_lockFile);
    _lockFile.clear();
    _patientFolder.clear();
    _deviceIndex = -1;
    _patientId = 0;
    logger().info(QStringLiteral("Closing last myDicomDevice: ") + myDeviceText());
    writeMyDevice(QVariant());
    logger().fine(QStringLiteral("Loop stopped."));
}

// Holds a value from startLoop() to stopLoop(), so also while polling and after a failure.
std::optional<int> DicomLooper::watchedDevice()
{
    if (!_running)
        return std::nullopt;
    return _deviceIndex;
}

std::optional<qint64> DicomLooper::watchedPatient()
{
    if (!_running)
        return std::nullopt;
    return _patientId;
}

int DicomLooper::pendingFiles()
{
    return intake() ? int(intake()->settling.size()) : 0;
}

// A failed query, a missing field, a non-string and an empty string all give nullopt, which
// begin() treats like a path without access.
QFuture<std::optional<QString>> DicomLooper::_fetchDicomPath()
{
    return QueryStorage::instance()
        .send(QueryStorage::fetchDicomStore())
        .then(context(), [](const GraphQLResult& result) -> std::optional<QString> {
            if (!result.ok() || !result.data)
                return std::nullopt;
            const QJsonValue value = result.data->value(QStringLiteral("fetchDicomStore"));
            if (!value.isString() || value.toString().isEmpty())
                return std::nullopt;
            return MacosHelper::toMacosPath(value.toString());
        });
}

// The first failed test gives the logged reason. An empty folder counts as no access, for it could
// hold no device folder either.
bool DicomLooper::_canAccessDicomPath(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        logger().shout(QStringLiteral("Directory does not exist: ") + path);
        return false;
    }
    QString error;
    if (!info.isDir())
        error = QStringLiteral("not a folder");
    else if (!info.isReadable())
        error = QStringLiteral("not readable");
    else if (QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Unsorted)
                 .isEmpty())
        error = QStringLiteral("the folder is empty");
    if (error.isEmpty())
        return true;
    logger().shout(QStringLiteral("Cannot access dicomPath ") + path + QStringLiteral(" - ") + error);
    return false;
}

// A device index is a position in this list, and hidden folders take a place in it too. An empty
// list has two meanings: with `error` set the store could not be read, otherwise it has no
// folders.
QStringList DicomLooper::deviceFolders(const QString& storePath, QString* error)
{
    QDir store(storePath);
    if (!store.isReadable()) {
        if (error)
            *error = QStringLiteral("cannot list ") + storePath;
        return {};
    }
    // The listing order of the file system is the device order: no sorting.
    return store.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
}

// Accepts plain files directly in `folder`: for /s/42 the file /s/42/a.dcm passes and
// /s/42/sub/a.dcm does not. isFile() follows links, so links are ruled out separately. cleanPath()
// makes a trailing slash irrelevant.
bool DicomLooper::isIntakeFile(const QString& path, const QString& folder)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    return QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

void DicomLooper::_notifyDicomAccessDenied(QWidget* element)
{
    if (!element)
        return;
    showAnimatedDialog(
        DialogTransitionType::size,
        [](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, accessDeniedTitle(), QSize(650, 0));
            frame->setObjectName(QStringLiteral("dicomAccessDenied"));
            frame->setTitleStyle(Config::h4(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
            frame->addIconText(QStringLiteral("warning"), PelvaneDialog::warningRed(), 40, accessDeniedText(),
                               Config::h6(QStringLiteral("OpenSans"), PelvaneDialog::warningRed(), QFont::Bold))
                ->setObjectName(QStringLiteral("accessDeniedText"));
            // The dialog may be gone when the handler runs, so it holds a guarded pointer.
            QPointer<AnimatedDialog> d(&dialog);
            frame->addButton(QStringLiteral("OK"), [d] {
                if (d)
                    d->closeDialog();
            });
            return frame;
        },
        element, {.barrierDismissible = true, .duration = 650});
}

// The last test before the model: since the check began, the same path may have been added another
// way, so the cache is asked again. The sound plays only when the file goes on to addFile().
void DicomLooper::_processExFile(const QString& path, QWidget* element)
{
    logger().info(QStringLiteral("processing file ") + path);
    // A file whose screen is gone joins no model.
    ImageStorageModel* model = element ? ImageStorageModel::of(element) : nullptr;
    if (!model || model->hasCached(path))
        return;
    model->playDICOMFeedbackSound();
    model->addFile(path);
}
