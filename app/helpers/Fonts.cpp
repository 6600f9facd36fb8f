#include "helpers/Fonts.h"

#include "backend/util/Logger.h"
#include "helpers/Assets.h"
#include "helpers/WoffFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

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

// The packages ship each font also as WOFF 1.0 beside the WOFF2 file. That
// one is unpacked here, once, and the database given the plain font: a WOFF2
// file is unpacked (brotli and its glyph transform) every time a face is
// opened from it, twice before the first icon is drawn. Without it, or when
// it cannot be read, the WOFF2 file is loaded as it is.
int addPackagedFont(const QString& relative)
{
    if (relative.endsWith(QLatin1String(".woff2"))) {
        QFile woff(Assets::path(relative.chopped(1)));
        if (woff.open(QIODevice::ReadOnly)) {
            QString why;
            const QByteArray sfnt = WoffFont::toSfnt(woff.readAll(), &why);
            const int id = sfnt.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(sfnt);
            if (id >= 0)
                return id;
            logger().warning(QStringLiteral("Could not read font file ") + relative.chopped(1) + QStringLiteral(": ")
                             + (why.isEmpty() ? QStringLiteral("refused by the font database") : why));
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
