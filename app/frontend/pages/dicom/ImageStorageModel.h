#pragma once

#include "backend/export/ImportItem.h"

#include <QDateTime>
#include <QFuture>
#include <QPromise>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The DICOM files received for the current patient during one opening of the
// DICOM screen (ImportItem records, shared with the screen's selection and
// the preview grid, so a name edited in one place is the name everywhere).
// One per opening, a child of the page that shows it, never stored; every
// opening starts empty.
//
// receivedCount runs ahead of receivedItems while files are converted: a
// file counts as soon as it is announced and its item is added when its
// conversion has ended.
class ImageStorageModel : public QObject {
    Q_OBJECT
public:
    using Item = std::shared_ptr<ImportItem>;

    explicit ImageStorageModel(QObject* parent = nullptr);
    ~ImageStorageModel() override;

    // The model of the scope that holds `element`: the first one that is a
    // direct child of the element or of one of its parents.
    static ImageStorageModel* of(QObject* element);

    const QStringList& receivedPaths() const { return _receivedPaths; }
    const QList<Item>& receivedItems() const { return _receivedItems; }
    // The list itself, for the preview grid, which removes from it in place.
    QList<Item>& receivedItemList() { return _receivedItems; }
    int receivedCount() const { return _receivedCount; }
    void setReceivedCount(int count);
    bool usingDicomFeedback() const { return _usingDicomFeedback; }

    bool hasCached(const QString& path) const { return _receivedPaths.contains(path); }
    // Counts and notes the path at once, then converts it; completes when
    // its item joined the list (or the model is gone, or was reset before
    // the conversion began). Conversions begin in the order the files came,
    // a few per turn of the event loop: a burst of files never holds the
    // screen still.
    QFuture<void> addFile(const QString& path);
    // Plays "sound/dicomsound.mp3" unless sounds are off or the last sound
    // started less than 5 seconds ago.
    void playDICOMFeedbackSound();

    // Server deletes: the first item named `name`, and the patient's folder.
    // removeDicomFile completes true when the server deleted the file.
    QFuture<bool> removeDicomFile(int deviceIndex, qint64 patientId, const QString& name);
    // The very item given (after an upload: the uploaded record itself),
    // only while it is still received.
    QFuture<bool> removeDicomItem(int deviceIndex, qint64 patientId, const Item& item);
    QFuture<bool> removeDicomFolder(int deviceIndex, qint64 patientId);
    // Drops the item from the list (the grid's removal), without a request.
    void dropItem(const Item& item);

    void reset();
    void notifyListeners() { emit changed(); }

    // The item's record built from a loaded container (Data model order).
    static QVariantMap itemValues(qint64 timestamp, const QString& name, const QByteArray& fileBytes,
                                  const std::optional<QByteArray>& preview);
    // Ascending unless `image_sorting` holds another text than "Aufsteigend sortieren".
    static bool sortsAscending();

    // The time the sound rule reads; tests step it.
    using Clock = std::function<QDateTime()>;
    static void setClock(Clock clock);
    static QDateTime now();
    static QString soundAsset() { return QStringLiteral("sound/dicomsound.mp3"); }

    // Kept for the page assembly: the received records and an empty start.
    const QList<Item>& items() const { return _receivedItems; }
    bool isEmpty() const { return _receivedItems.isEmpty(); }
    void clear() { reset(); }

signals:
    void changed();
    void receivedCountChanged(int count);

private:
    QFuture<void> _processDownloadable(const QString& path);
    void _insertSorted(const Item& item);
    void _queueStarts();
    void _startSome();
    // Ends the futures of the files not begun and forgets them.
    void _dropWaiting();

    // Files counted and noted whose conversion has not begun yet.
    struct Waiting {
        QString path;
        int generation = 0;
        std::shared_ptr<QPromise<void>> done;
    };
    QList<Waiting> _waiting;
    bool _startsQueued = false;

    QStringList _receivedPaths;
    QList<Item> _receivedItems;
    int _receivedCount = 0;
    std::optional<QDateTime> _lastSoundTime;
    bool _usingDicomFeedback = true;
    int _generation = 0; // bumped by reset(): conversions of before are dropped
};
