#pragma once

#include "backend/CancellationToken.h"
#include "backend/GraphQLError.h"
#include "backend/GraphQLNumber.h"
#include "backend/ImageProcessor.h"
#include "backend/XJVContainer.h"
#include "backend/util/Logger.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace imageloader_detail {
struct FileStep;
}

// Reads every image stored on the server: asks the server where the file lies
// on the share (readFile), copies it below "data/xjvtool" (into a work folder
// of its own when a program runs on the copy, else under a name of its own),
// decrypts an ".xjv" copy with the container tool, makes the preview of a
// DICOM file with Tarvex, and hands out one XJVContainer. Results
// stay in a cache by file id. The container step also serves local files.
//
// A failed load yields a placeholder container (see XJVContainer); only a
// failed readFile request fails the future (ReadFileFailed).
//
// One instance for the process; use it on the UI thread. The file work
// (folders, copies, reads, removals) runs on worker threads; results and log
// lines arrive on the UI thread.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    // The readFile request failed, or its reply held no readFile record.
    class ReadFileFailed : public std::runtime_error {
    public:
        explicit ReadFileFailed(GraphQLError error);
        const GraphQLError& error() const { return _error; }

    private:
        GraphQLError _error;
    };

    static ImageLoader& instance();
    ~ImageLoader() override;

    // The file's container: from the cache when it holds the id (whatever the
    // token says), else loaded and cached unless the token was set meanwhile.
    QFuture<XJVContainer> getImageBytesFromFileId(const GraphQLNumber& fileId, CancellationToken token);

    // Queues the container step for a local file and completes when it ends,
    // in every case (a placeholder for every failure).
    QFuture<XJVContainer> getXJVContainer(const QString& path, const QString& extension, qint64 timestamp,
                                          CancellationToken token);

    // The Tarvex preview of a DICOM file (the preview file is removed once
    // read), or the placeholder picture.
    QFuture<QByteArray> generateThumbnailFromDCM(const QString& path);

    // Empties the cache when it holds more than cacheLimit entries.
    QFuture<void> clearCacheIfNeccessairy();

    // ISO 8601 date and time (an offset is honoured, none means local time)
    // in milliseconds since the epoch; the current time when it does not parse.
    static qint64 offsetDateTimeToMillis(const QString& text);

    // A placeholder container with the given name and time stamp.
    static QFuture<XJVContainer> notLoadingXjvContainer(const QString& name, qint64 timestamp);

    // An extension that may become part of a file name: [A-Za-z0-9]{1,10}.
    static bool isSafeExtension(const QString& extension);

    // The working directory + "/data/xjvtool/".
    static QString workFolder();

    static constexpr int cacheLimit = 50;

    ImageProcessor<XJVContainer>& processor() { return _processor; }

    // The cache, in insertion order.
    int cacheSize() const { return static_cast<int>(_cacheOrder.size()); }
    bool isCached(const GraphQLNumber& fileId) const { return _cache.contains(fileId); }
    std::optional<XJVContainer> cached(const GraphQLNumber& fileId) const;
    QList<GraphQLNumber> cachedIds() const { return _cacheOrder; }

private:
    struct ContainerLoad;
    using Load = std::shared_ptr<ContainerLoad>;

    ImageLoader();
    static ImageLoader* _internal();

    QFuture<XJVContainer> _fetchImageBytes(const GraphQLNumber& fileId, CancellationToken token);
    void _store(const GraphQLNumber& fileId, const XJVContainer& container);
    void _logTimestamp(const XJVContainer& container) const;

    QFuture<XJVContainer> _runContainerStep(const Load& load);
    void _continueWithContainer(const Load& load);
    void _continueWithDicomFile(const Load& load);
    bool _cancelledCheck(const Load& load);
    void _fail(const Load& load, const QString& error);
    void _finish(const Load& load, const XJVContainer& container);
    bool _takeStep(const Load& load, const imageloader_detail::FileStep& step);

    static QByteArray _placeholderPicture();
    static QString _baseName(const QString& path);
    static std::optional<QString> _makeLoadFolder(const QString& root, QString* error);
    // A new file below `root` that holds `bytes`, named "<ms>-<n>-" + name.
    static std::optional<QString> _makeOwnCopy(const QString& root, const QString& name, const QByteArray& bytes,
                                               QString* error);

    Logger _log{QStringLiteral("ImageLoader")};
    ImageProcessor<XJVContainer> _processor;
    QHash<GraphQLNumber, XJVContainer> _cache;
    QList<GraphQLNumber> _cacheOrder;

    friend struct ImageLoaderTestAccess;
};
