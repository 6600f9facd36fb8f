/*
 * Writes the DICOM bytes to a uniquely named work copy, has it converted, reads the resulting
 * picture into memory and deletes the files again. The caller gets a future at once; failures that
 * are caught end as an empty result, not as an exception in that future.
 */
#include "frontend/pages/importmanager/DicomPreviewMaker.h"

#include "backend/export/ExportFile.h"
#include "backend/export/ImageFormatter.h"
#include "backend/util/Logger.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>

#include <exception>
#include <memory>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("ImportManagerPanel"));
    return log;
}

std::optional<QByteArray> readAndRemove(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The whole content is read and the file closed before removal, since some platforms refuse to
    // delete an open file. A failed removal is only logged and the bytes are still returned.
    QByteArray bytes = file.readAll();
    file.close();
    if (!QFile::remove(path))
        logger().warning(QStringLiteral("Could not remove the preview ") + path);
    return bytes;
}

} // namespace

QString DicomPreviewMaker::workFolder()
{
    return QDir::current().filePath(QStringLiteral("data/tarvex"));
}

QString DicomPreviewMaker::uniqueStem(const QString& folder, const QString& name)
{
    static QAtomicInteger<quint64> counter;
    QString safe = name;
    // Everything outside the listed characters becomes an underscore, so "CT 1.dcm" turns into
    // "CT_1_dcm" and no path separator survives. An empty name falls back to "dicom".
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    safe.truncate(60);
    if (safe.isEmpty())
        safe = QStringLiteral("dicom");
    const QDir dir(folder);
    for (;;) {
        // The counter is atomic and shared by all calls in the process, so two threads in the same
        // millisecond still get different stems. If a name is taken, the next round tries a new
        // number.
        const QString stem = safe + QLatin1Char('_') + QString::number(QDateTime::currentMSecsSinceEpoch())
                             + QLatin1Char('_') + QString::number(counter.fetchAndAddOrdered(1));
        if (!dir.exists(stem + QStringLiteral(".dcm")) && !dir.exists(stem + QStringLiteral(".jpg"))
            && !dir.exists(stem + QStringLiteral(".gif")))
            return stem;
    }
}

QFuture<std::optional<QByteArray>> DicomPreviewMaker::make(const QString& name, const QByteArray& dicomBytes)
{
    // QPromise can only be moved, and it has to outlive this method; the shared pointer lets the
    // copyable finish function carry it into the continuation.
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    QFuture<std::optional<QByteArray>> future = promise->future();
    auto finish = [promise](std::optional<QByteArray> value) {
        promise->addResult(std::move(value));
        promise->finish();
    };

    logger().warning(name);
    QString copy;
    try {
        const QString folder = workFolder();
        if (!QDir().mkpath(folder))
            throw ExportFile::Error(QStringLiteral("Cannot create ") + folder);
        copy = ExportFile::writeNew(folder, uniqueStem(folder, name), QStringLiteral("dcm"), dicomBytes);
    } catch (const std::exception& e) {
        logger().warning(QString::fromUtf8(e.what()));
        logger().shout(QStringLiteral("Could not create thumbnail for dcm file!"));
        // A copy that could not be written finishes the future here, before any conversion starts.
        finish(std::nullopt);
        return future;
    }

    // The continuation takes the future itself, not its value, so a failed conversion also arrives
    // here and is rethrown by result() inside the try. The path and finish are captured by value
    // because make() may have returned by then.
    ImageFormatter().callTarvex(copy).then([copy, finish](QFuture<std::optional<QString>> done) {
        std::optional<QByteArray> preview;
        try {
            const std::optional<QString> path = done.result();
            if (path && QFileInfo::exists(*path))
                preview = readAndRemove(*path);
        } catch (const std::exception& e) {
            logger().warning(QString::fromUtf8(e.what()));
            logger().shout(QStringLiteral("Could not create thumbnail for dcm file!"));
        }
        // Neither the copy nor a preview stays in the work folder.
        for (const char* extension : {"jpg", "gif"}) {
            const QString left = ImageFormatter::previewPath(copy, QString::fromLatin1(extension));
            if (QFileInfo::exists(left))
                QFile::remove(left);
        }
        if (!QFile::remove(copy))
            logger().warning(QStringLiteral("Could not remove the work copy ") + copy);
        // Finishing comes last, so the removals have been tried before the caller sees the result.
        finish(std::move(preview));
    });
    return future;
}
