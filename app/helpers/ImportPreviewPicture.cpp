#include "helpers/ImportPreviewPicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace {
std::atomic<int> decodes{0};

QThreadPool& pool()
{
    static QThreadPool* threads = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() - 1));
        return p;
    }();
    return *threads;
}
} // namespace

QImage ImportPreviewPicture::decodeToFit(const QByteArray& bytes, const QSize& bound)
{
    if (bytes.isEmpty() || bound.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        // Scale while decoding (a JPEG decodes at a fraction of its size);
        // the reader scales the stored picture before turning it upright.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize upright = turned ? stored.transposed() : stored;
        QSize fitted = upright.scaled(bound, Qt::KeepAspectRatio);
        if (fitted.width() < upright.width() && !fitted.isEmpty())
            reader.setScaledSize(turned ? fitted.transposed() : fitted);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > bound.width() || image.height() > bound.height())
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QFuture<QImage> ImportPreviewPicture::decodeAsync(const QByteArray& bytes, const QSize& bound)
{
    ++decodes;
    return QtConcurrent::run(&pool(), [bytes, bound] {
        try {
            return decodeToFit(bytes, bound);
        } catch (...) {
            return QImage();
        }
    });
}

int ImportPreviewPicture::decodesStarted() { return decodes.load(); }
