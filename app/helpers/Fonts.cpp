#include "helpers/Fonts.h"

#include "backend/util/Logger.h"
#include "helpers/Assets.h"
#include "helpers/WoffFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QFuture>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace {
const Logger& logger()
{
    static const Logger l(QStringLiteral("Fonts"));
    return l;
}

bool hasFamily(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// A WOFF 1.0 file read and unpacked into a plain font; `found` false when
// there is no such file. Touches nothing shared: it runs on a worker too.
struct UnpackedWoff {
    bool found = false;
    QByteArray sfnt;
    QString error;
};

UnpackedWoff unpackWoff(const QString& path)
{
    UnpackedWoff unpacked;
    QFile woff(path);
    if (!woff.open(QIODevice::ReadOnly))
        return unpacked;
    unpacked.found = true;
    unpacked.sfnt = WoffFont::toSfnt(woff.readAll(), &unpacked.error);
    return unpacked;
}

// The WOFF 1.0 files that prepare() unpacks ahead, by path.
QFuture<QHash<QString, UnpackedWoff>>& prepared()
{
    static QFuture<QHash<QString, UnpackedWoff>> future;
    return future;
}

QString woffBeside(const QString& relative)
{
    return Assets::path(relative.chopped(1));
}

// The packages ship each font also as WOFF 1.0 beside the WOFF2 file. That
// one is unpacked (ahead, when prepare() ran) and the database given the
// plain font: a WOFF2 file is unpacked (brotli and its glyph transform)
// every time a face is opened from it, twice before the first icon is drawn.
// Without it, or when it cannot be read, the WOFF2 file is loaded as it is.
int addPackagedFont(const QString& relative)
{
    if (relative.endsWith(QLatin1String(".woff2"))) {
        const QString path = woffBeside(relative);
        UnpackedWoff woff;
        if (prepared().isValid() && prepared().result().contains(path))
            woff = prepared().result().value(path);
        else
            woff = unpackWoff(path);
        if (woff.found) {
            const int id = woff.sfnt.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(woff.sfnt);
            if (id >= 0)
                return id;
            logger().warning(QStringLiteral("Could not read font file ") + relative.chopped(1) + QStringLiteral(": ")
                             + (woff.error.isEmpty() ? QStringLiteral("refused by the font database") : woff.error));
        }
    }
    return QFontDatabase::addApplicationFont(Assets::path(relative));
}
} // namespace

QString Fonts::iconFamily() { return QStringLiteral("Material Icons Round"); }
QString Fonts::varelaFamily() { return QStringLiteral("Varela"); }
QString Fonts::openSansFamily() { return QStringLiteral("Open Sans"); }

QStringList Fonts::packagedFontFiles()
{
    return {
        QStringLiteral("npm/node_modules/material-icons/iconfont/material-icons-round.woff2"),
        QStringLiteral("npm/node_modules/@fontsource/varela/files/varela-latin-400-normal.woff2"),
        QStringLiteral("npm/node_modules/@fontsource/varela/files/varela-latin-ext-400-normal.woff2"),
    };
}

void Fonts::prepare()
{
    if (prepared().isValid())
        return;
    // The paths are found here, on the UI thread; the worker only reads.
    QStringList paths;
    for (const QString& relative : packagedFontFiles())
        if (relative.endsWith(QLatin1String(".woff2")))
            paths << woffBeside(relative);
    prepared() = QtConcurrent::run([paths] {
        QHash<QString, UnpackedWoff> unpacked;
        for (const QString& path : paths)
            unpacked.insert(path, unpackWoff(path));
        return unpacked;
    });
}

bool Fonts::load()
{
    // Once per process; the answer is kept, since asking the font database
    // for its families is not cheap and icons ask on every drawing.
    static bool loadedOnce = false;
    static bool complete = false;
    if (!loadedOnce) {
        loadedOnce = true;
        for (const QString& relative : packagedFontFiles()) {
            const QString file = Assets::path(relative);
            if (!QFile::exists(file)) {
                logger().warning(QStringLiteral("Font file is missing: ") + relative);
                continue;
            }
            const int id = addPackagedFont(relative);
            if (id < 0)
                logger().warning(QStringLiteral("Could not load font file ") + relative);
            else
                logger().fine(QStringLiteral("Loaded font ")
                              + QFontDatabase::applicationFontFamilies(id).join(QStringLiteral(", ")));
        }
        if (!openSansAvailable())
            logger().warning(QStringLiteral("Font \"Open Sans\" is not installed"));
        complete = iconFontLoaded() && varelaLoaded();
    }
    return complete;
}

bool Fonts::iconFontLoaded() { return hasFamily(iconFamily()); }
bool Fonts::varelaLoaded() { return hasFamily(varelaFamily()); }
bool Fonts::openSansAvailable() { return hasFamily(openSansFamily()); }

QFont Fonts::iconFont(int pixelSize)
{
    load();
    QFont font(iconFamily());
    font.setPixelSize(qMax(1, pixelSize));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap Fonts::iconPixmap(const QString& materialName, int pixelSize, const QColor& color,
                          qreal devicePixelRatio)
{
    const int side = qMax(1, pixelSize);
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    if (!load())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(iconFont(side));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, materialName);
    return pixmap;
}

QIcon Fonts::icon(const QString& materialName, int pixelSize, const QColor& color)
{
    QIcon result;
    result.addPixmap(iconPixmap(materialName, pixelSize, color, 1.0));
    result.addPixmap(iconPixmap(materialName, pixelSize, color, 2.0));
    return result;
}

QLabel* Fonts::iconLabel(const QString& materialName, int pixelSize, const QColor& color,
                         QWidget* parent)
{
    auto* label = new QLabel(parent);
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    label->setPixmap(iconPixmap(materialName, pixelSize, color, dpr));
    label->setFixedSize(pixelSize, pixelSize);
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(materialName);
    return label;
}
