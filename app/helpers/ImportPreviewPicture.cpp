#include "helpers/ImportPreviewPicture.h"

#include "helpers/PelvaneImage.h"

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
    QImage image = PelvaneImage::decodeScaled(bytes, [&bound](const QSize& upright) -> std::optional<QSize> {
        const QSize fitted = upright.scaled(bound, Qt::KeepAspectRatio);
        if (fitted.width() < upright.width() && !fitted.isEmpty())
            return fitted;
        return std::nullopt;
    });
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
