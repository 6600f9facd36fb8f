#include "helpers/ImportPreviewOverlays.h"

#include "helpers/Assets.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QHash>

namespace {
int madeCount = 0;

QHash<QString, QPixmap>& pictures()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}
} // namespace

QPixmap ImportPreviewOverlays::icon(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    const QString key = QStringLiteral("icon|") + name + QLatin1Char('|') + QString::number(pixelSize)
        + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(devicePixelRatio);
    auto& cache = pictures();
    auto it = cache.find(key);
    if (it == cache.end()) {
        ++madeCount;
        it = cache.insert(key, Fonts::iconPixmap(name, pixelSize, color, devicePixelRatio));
    }
    return *it;
}

QPixmap ImportPreviewOverlays::asset(const QString& relativePath)
{
    const QString key = QStringLiteral("asset|") + relativePath;
    auto& cache = pictures();
    auto it = cache.find(key);
    if (it == cache.end()) {
        ++madeCount;
        QPixmap pixmap;
        pixmap.loadFromData(Assets::load(relativePath));
        it = cache.insert(key, pixmap);
    }
    return *it;
}

const QFont& ImportPreviewOverlays::placeholderFont()
{
    static const QFont font = Config::h3(Fonts::openSansFamily(), Qt::black).font;
    return font;
}

int ImportPreviewOverlays::made() { return madeCount; }
