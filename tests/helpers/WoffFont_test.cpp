// Unpacking WOFF 1.0 font files: the packaged icon font becomes a font the
// database takes, with its family and ligatures; damaged files are refused.
#include "helpers/Assets.h"
#include "helpers/WoffFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs WoffFont::toSfnt over the packaged icon font, first whole and then damaged. The file is
// read afresh for each test and comes back empty when it cannot be opened, so both tests check its
// size before reading header fields. The whole font is compared with its own header and loaded
// into the font database; the damaged copies must give an empty result and a reason.
QByteArray packagedIconWoff()
{
    QFile f(Assets::path(QStringLiteral("npm/node_modules/material-icons/iconfont/material-icons-round.woff")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(WoffFont, ThePackagedIconFontUnpacksToAFontOfItsFamily)
{
    const QByteArray woff = packagedIconWoff();
    ASSERT_FALSE(woff.isEmpty()) << "run npm ci in assets/npm";
    QString why;
    const QByteArray sfnt = WoffFont::toSfnt(woff, &why);
    ASSERT_FALSE(sfnt.isEmpty()) << why.toStdString();
    // The size the file states for the unpacked font.
    EXPECT_EQ(quint32(sfnt.size()), qFromBigEndian<quint32>(woff.constData() + 16));
    // The field at 4 is the flavour, the signature the unpacked font has to begin with.
    EXPECT_EQ(qFromBigEndian<quint32>(sfnt.constData()), qFromBigEndian<quint32>(woff.constData() + 4));
    const int id = QFontDatabase::addApplicationFontFromData(sfnt);
    ASSERT_GE(id, 0);
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{QStringLiteral("Material Icons Round")});
    QFontDatabase::removeApplicationFont(id);
}

TEST(WoffFont, DamagedFilesAreRefused)
{
    const QByteArray good = packagedIconWoff();
    ASSERT_GT(good.size(), 64);
    auto withU32 = [&](qsizetype at, quint32 value) {
        QByteArray b = good;
        qToBigEndian<quint32>(value, b.data() + at);
        return b;
    };
    // The first directory entry follows the 44-byte header: a tag, then offset, packed size and
    // unpacked size, four bytes each.
    const quint32 firstOffset = qFromBigEndian<quint32>(good.constData() + 44 + 4);
    const quint32 firstPacked = qFromBigEndian<quint32>(good.constData() + 44 + 8);
    const quint32 firstSize = qFromBigEndian<quint32>(good.constData() + 44 + 12);
    QByteArray corrupt = good;
    // Equal sizes mean a table stored unpacked, where garbled bytes would not stop the unpacking.
    // One more byte of stated size makes it count as packed, and its plain data then fails.
    if (firstPacked < firstSize) // a packed table whose data is garbled
        memset(corrupt.data() + firstOffset, 0x5a, qMin<quint32>(firstPacked, 16));
    else
        corrupt = withU32(44 + 12, firstSize + 1);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header cut short", good.left(43)},
        {"WOFF2 signature", withU32(0, 0x774F4632)},
        {"directory cut off", good.left(44 + 10)},
        {"table past the end", withU32(44 + 4, quint32(good.size()))},
        {"larger packed than unpacked", withU32(44 + 8, firstSize + 1)},
        {"too large unpacked", withU32(44 + 12, WoffFont::MaxSfntBytes)},
        {"garbled table", corrupt},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_TRUE(WoffFont::toSfnt(c.bytes, &why).isEmpty()) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
    }
}

} // namespace
