/*
 * Turns announced DICOM files into a sorted list of import items, a few at a time. A path enters
 * through addFile() and waits in a queue until a zero-delay timer begins its conversion; the
 * finished container is then inserted by timestamp and listeners are told. A generation number
 * raised by reset() ties queued and running work to the list it was begun for, so a late result
 * cannot land in a fresh list. Deleting a single file asks the server first and touches the list
 * only after success.
 */
#include "frontend/pages/dicom/ImageStorageModel.h"

#include "backend/CancellationToken.h"
#include "backend/CategoryStorage.h"
#include "backend/ImageLoader.h"
#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "helpers/Assets.h"
#include "helpers/Config.h"
#include "platform/AudioPlayer.h"
#include "platform/Platform.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("ImageStorageModel"));
    return log;
}

// Function-local, so one clock serves all models. While it is empty, now() falls back to the
// system time.
ImageStorageModel::Clock& soundClock()
{
    static ImageStorageModel::Clock c;
    return c;
}

// The item keeps its timestamp as text, so it is parsed back here. Missing or unreadable text
// counts as 0, which puts the item ahead of positive times in ascending order.
qint64 timestampOf(const ImageStorageModel::Item& item)
{
    bool ok = false;
    const qint64 value = item->value(QStringLiteral("timestamp")).toString().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

ImageStorageModel::ImageStorageModel(QObject* parent) : QObject(parent)
{
    // Read once at construction: a later change in the box does not reach this model. A missing or
    // null value leaves the default of true.
    if (Box* app = BoxStore::application()) {
        const QVariant value = app->get(QStringLiteral("_usingDicomFeedback"));
        if (value.isValid() && !value.isNull())
            _usingDicomFeedback = value.toBool();
    }
}

ImageStorageModel::~ImageStorageModel()
{
    // Files still waiting get their futures finished, so whoever waits on addFile() is released.
    _dropWaiting();
}

void ImageStorageModel::_dropWaiting()
{
    for (Waiting& w : _waiting)
        w.done->finish();
    _waiting.clear();
}

ImageStorageModel* ImageStorageModel::of(QObject* element)
{
    for (QObject* o = element; o; o = o->parent()) {
        if (auto* model = qobject_cast<ImageStorageModel*>(o))
            return model;
        // Direct children only: a deeper search could return a model from another branch below a
        // shared parent. As the walk goes upward, the nearest model wins.
        if (auto* model = o->findChild<ImageStorageModel*>(QString(), Qt::FindDirectChildrenOnly))
            return model;
    }
    return nullptr;
}

void ImageStorageModel::setClock(Clock c)
{
    soundClock() = std::move(c);
}

QDateTime ImageStorageModel::now()
{
    return soundClock() ? soundClock()() : QDateTime::currentDateTime();
}

void ImageStorageModel::setReceivedCount(int count)
{
    // Negative counts become 0, and an unchanged count emits no signal.
    count = qMax(0, count);
    if (count == _receivedCount)
        return;
    _receivedCount = count;
    emit receivedCountChanged(_receivedCount);
}

bool ImageStorageModel::sortsAscending()
{
    Box* app = BoxStore::application();
    if (!app || !app->containsKey(QStringLiteral("image_sorting")))
        return true;
    const QVariant value = app->get(QStringLiteral("image_sorting"));
    return value.isNull() || value.toString() == QLatin1String("Aufsteigend sortieren");
}

QVariantMap ImageStorageModel::itemValues(qint64 timestamp, const QString& name, const QByteArray& fileBytes,
                                          const std::optional<QByteArray>& preview)
{
    QVariantMap values;
    values.insert(QStringLiteral("timestamp"), QString::number(timestamp));
    values.insert(QStringLiteral("name"), name);
    values.insert(QStringLiteral("originalName"), name);
    values.insert(QStringLiteral("size"), int(fileBytes.size()));
    values.insert(QStringLiteral("extension"), QStringLiteral("dcm"));
    if (const std::optional<Category> category
        = CategoryStorage::instance().getFromString(Config::instance().archive_dcmcategory))
        values.insert(QStringLiteral("category"), QVariant::fromValue(*category));
    // "bytes" holds the preview where there is one and the file itself otherwise; "dcmBytes" keeps
    // the original file either way, so a preview never displaces the DICOM data.
    values.insert(QStringLiteral("bytes"), preview ? *preview : fileBytes);
    values.insert(QStringLiteral("dcmBytes"), fileBytes);
    return values;
}

QFuture<void> ImageStorageModel::addFile(const QString& path)
{
    // Counted and noted before anything is awaited: a second announcement of
    // the path is refused even while the first is still converted.
    setReceivedCount(_receivedCount + 1);
    _receivedPaths.append(path);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    _waiting.append(Waiting{path, _generation, done});
    _queueStarts();
    return done->future();
}

void ImageStorageModel::_queueStarts()
{
    // One timer at a time: many addFile() calls in a row share a single pass of _startSome(),
    // which queues the next pass itself while files remain.
    if (_startsQueued || _waiting.isEmpty())
        return;
    _startsQueued = true;
    QPointer<ImageStorageModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_startSome();
    });
}

void ImageStorageModel::_startSome()
{
    _startsQueued = false;
    // Beginning a conversion reads the file: a burst of files (a whole
    // examination moved in at once) is begun a slice at a time.
    constexpr qint64 sliceNs = 4'000'000;
    QElapsedTimer slice;
    slice.start();
    QPointer<ImageStorageModel> self(this);
    // The time is checked between files, not within one. If each start took 1.5 ms, files would
    // begin at 0, 1.5 and 3 ms, the loop would end at 4.5 ms and the rest would wait for the next
    // turn of the event loop.
    while (!_waiting.isEmpty() && slice.nsecsElapsed() < sliceNs) {
        const Waiting w = _waiting.takeFirst();
        if (w.generation != _generation) {
            w.done->finish();
            continue;
        }
        // Listeners are told before the future finishes, so code waiting on addFile() continues
        // after changed() has gone out.
        _processDownloadable(w.path).then(this, [self, done = w.done] {
            if (self)
                self->notifyListeners();
            done->finish();
        });
    }
    _queueStarts();
}

QFuture<void> ImageStorageModel::_processDownloadable(const QString& path)
{
    const QFileInfo info(path);
    // A path that no longer exists gets timestamp 0 instead of one taken from an invalid date.
    const qint64 timestamp = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
    const int generation = _generation;
    QPointer<ImageStorageModel> self(this);
    return ImageLoader::instance()
        .getXJVContainer(path, QStringLiteral("dcm"), timestamp, CancellationToken())
        .then(this, [self, generation, timestamp](const XJVContainer& container) {
            // Dropped when the model was reset meanwhile (another device).
            if (!self || generation != self->_generation)
                return;
            logger().info(QStringLiteral("successfully processed dicom"));
            self->_insertSorted(std::make_shared<ImportItem>(
                itemValues(timestamp, container.name(), container.bytes(), container.preview())));
        });
}

void ImageStorageModel::_insertSorted(const Item& item)
{
    // The list is kept in order: the item goes after every item it does not
    // come before, where a stable sort of the appended list would put it.
    const bool ascending = sortsAscending();
    auto before = [ascending](const Item& a, const Item& b) {
        return ascending ? timestampOf(a) < timestampOf(b) : timestampOf(a) > timestampOf(b);
    };
    if (!std::is_sorted(_receivedItems.cbegin(), _receivedItems.cend(), before)) {
        // The sorting setting changed since the last item: all anew.
        _receivedItems.append(item);
        std::stable_sort(_receivedItems.begin(), _receivedItems.end(), before);
        return;
    }
    // upper_bound keeps equal timestamps in order of arrival: in an ascending list of 10, 20, 30 a
    // new 20 goes to index 2, behind the older 20.
    _receivedItems.insert(std::upper_bound(_receivedItems.cbegin(), _receivedItems.cend(), item, before), item);
}

void ImageStorageModel::playDICOMFeedbackSound()
{
    if (!Config::instance().using_sounds || !_usingDicomFeedback)
        return;
    const QDateTime current = now();
    // A gap of 4999 ms stays silent, one of 5000 ms plays. Silent calls leave _lastSoundTime
    // alone, so a steady stream of files still sounds about every 5 seconds.
    if (_lastSoundTime && _lastSoundTime->msecsTo(current) < 5000)
        return;
    _lastSoundTime = current;
    if (AudioPlayer* player = Platform::audioPlayer())
        player->play(Assets::path(soundAsset()));
}

QFuture<bool> ImageStorageModel::removeDicomFile(int deviceIndex, qint64 patientId, const QString& name)
{
    for (const Item& item : std::as_const(_receivedItems)) {
        if (item->name() == name)
            return removeDicomItem(deviceIndex, patientId, item);
    }
    return QtFuture::makeReadyFuture(false);
}

QFuture<bool> ImageStorageModel::removeDicomItem(int deviceIndex, qint64 patientId, const Item& item)
{
    // Compares pointers, not contents: another record with the same name does not count as this
    // item.
    if (!item || !_receivedItems.contains(item))
        return QtFuture::makeReadyFuture(false);
    const QString name = item->name();
    // The request carries the original name, because the item's name can be edited after it was
    // received.
    const QString originalName = item->value(QStringLiteral("originalName")).toString();
    QPointer<ImageStorageModel> self(this);
    const int generation = _generation;
    return QueryStorage::instance()
        .send(QueryStorage::deleteDicomFile(deviceIndex, originalName, patientId))
        .then(this, [self, item, name, patientId, generation](const GraphQLResult& result) {
            if (!result.ok()) {
                logger().warning(result.error->message);
                logger().shout(QStringLiteral("Failed to delete the dicom image!"));
                return false;
            }
            // The server did delete the file, hence true, but after a reset the list and count
            // belong to other files and stay untouched.
            if (!self || generation != self->_generation)
                return true;
            // The item may have left through dropItem() while the request ran; the count goes down
            // only if this call removed it.
            if (self->_receivedItems.removeOne(item))
                self->setReceivedCount(self->_receivedCount - 1);
            logger().info(QStringLiteral("Removed ") + name + QStringLiteral(" from patient #")
                          + QString::number(patientId));
            self->notifyListeners();
            return true;
        });
}

// Works on the server alone: items, paths and count stay as they are until reset() is called.
QFuture<bool> ImageStorageModel::removeDicomFolder(int deviceIndex, qint64 patientId)
{
    return QueryStorage::instance()
        .send(QueryStorage::deleteDicomFolder(deviceIndex, patientId))
        .then(this, [](const GraphQLResult& result) {
            if (!result.ok()) {
                logger().warning(result.error->message);
                logger().shout(QStringLiteral("Failed to delete the dicom folder!"));
                return false;
            }
            logger().info(QStringLiteral("removed the dicom folder"));
            return true;
        });
}

void ImageStorageModel::dropItem(const Item& item)
{
    _receivedItems.removeOne(item);
}

void ImageStorageModel::reset()
{
    logger().fine(QStringLiteral("reset worklistmodel to 0"));
    // Raised before anything is cleared, so conversions already under way find a different number
    // when they end and drop their result.
    ++_generation;
    // Files whose conversion has not begun are dropped with the rest.
    _dropWaiting();
    setReceivedCount(0);
    _receivedPaths.clear();
    _receivedItems.clear();
    notifyListeners();
}
