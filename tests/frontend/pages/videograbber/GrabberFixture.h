/*
 * Sets up the surroundings that the video grabber tests share and builds the small font files they
 * draw with. SetUp() points process-wide singletons (boxes, logger, notifier, categories,
 * configuration, plugin registry) at objects of the fixture, and TearDown() detaches those that
 * would otherwise keep a pointer to it. What the code under test logs, plays or reports is
 * collected in members that the tests read afterwards. The font helpers produce one known glyph,
 * so that a test can predict the caption's pixels.
 */
#pragma once

#include "backend/CategoryStorage.h"
#include "backend/util/Logger.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "platform/Platform.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/FakeCamera.h"
#include "support/TempWorkDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>

// A ZIP archive of the given entries, written with libzip.
inline bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    // libzip creates the archive file but not the folders above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    int err = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive)
        return false;
    QList<QByteArray> keep; // libzip reads the buffers at close
    for (const auto& [name, bytes] : entries) {
        // The list may move its elements as it grows, but the bytes themselves stay where they
        // are, so the pointers given to libzip remain valid.
        keep << bytes;
        zip_source_t* src = zip_source_buffer(archive, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        if (!src || zip_file_add(archive, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE) < 0) {
            // Once added, a source belongs to the archive; after a failure it is still the
            // caller's to free. zip_source_free() accepts null, which covers the case that the
            // source could not be made.
            zip_source_free(src);
            zip_discard(archive);
            return false;
        }
    }
    // The archive is written here, so a disk error shows up in this result and not in the loop.
    return zip_close(archive) == 0;
}

inline QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A font with the one glyph "#" (2 x 3 pixels, opaque white, offsets 1 and 2).
inline QByteArray oneGlyphDescriptor()
{
    // Id 35 is the code point of "#". The glyph's rectangle has to match the opaque area that
    // oneGlyphPage() paints.
    return "info face=\"Test\" size=10\n"
           "common lineHeight=10 base=8 scaleW=4 scaleH=4 pages=1\n"
           "page id=0 file=\"page0.png\"\n"
           "chars count=1\n"
           "char id=35 x=0 y=0 width=2 height=3 xoffset=1 yoffset=2 xadvance=3 page=0 chnl=15\n";
}

inline QImage oneGlyphPage()
{
    QImage page(4, 4, QImage::Format_ARGB32);
    page.fill(Qt::transparent);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            page.setPixel(x, y, qRgba(255, 255, 255, 255));
    return page;
}

// The usual state of a video grabber test: a working directory with the box
// "videograbber" open, a category list, fake camera and sound in the
// registry, and the log records collected.
template <class Base>
class GrabberFixtureOn : public Base {
protected:
    void SetUp() override
    {
        // The base is a template parameter, so its own set-up has to run before anything here
        // relies on it.
        Base::SetUp();
        // Boxes left open by an earlier test would still belong to that test's directory, so they
        // are closed before the directory is changed and the boxes are opened anew.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        box = BoxStore::instance().openBox(QStringLiteral("videograbber"));
        BoxStore::instance().openBox(QStringLiteral("application"));
        BoxStore::instance().openBox(QStringLiteral("patient"));
        Logger::setRootLevel(LogLevel::Fine);
        // This subscriber and the notifier below capture the fixture, so both have to be removed
        // before it is destroyed.
        Logger::setRootSubscriber([this](const LogRecord& r) { records << r; });
        BoxWrites::setNotifier([this](const QString& title, const QString&) {
            boxNotices << title;
            return QFuture<QVariant>();
        });
        CategoryStorage::instance().setCategories({Category(GraphQLNumber(QStringLiteral("7")), QStringLiteral("Foto")),
                                                   Category(GraphQLNumber(QStringLiteral("8")), QStringLiteral("Video"))});
        // Has to equal the name of one of the categories set above, as tests look the category up
        // by this name.
        Config::instance().archive_vgcategory = QStringLiteral("Video");
        Config::instance().using_sounds = true;
        Config::instance().animations_activated = false;
        camera = std::make_shared<FakeCamera>();
        audio = std::make_shared<FakeAudioPlayer>();
        registry.registrarFor(QStringLiteral("AudioPlayerPlugin"))->registerLayer(audio);
        registry.registrarFor(QStringLiteral("CameraPlugin"))->registerLayer(camera);
        Platform::setRegistry(&registry);
    }

    void TearDown() override
    {
        // The platform holds a bare pointer to the registry member, which ends with the fixture.
        Platform::setRegistry(nullptr);
        Logger::setRootSubscriber({});
        BoxWrites::resetNotifier();
        BoxStore::instance().closeAll();
        Base::TearDown();
    }

    bool logged(LogLevel level, const QString& text) const
    {
        // Level and text must match in the same record; part of the message is enough.
        for (const LogRecord& r : records)
            if (r.level == level && r.message.contains(text))
                return true;
        return false;
    }
    int countLogged(const QString& text) const
    {
        int n = 0;
        // Counts records of every level, and a record counts once even if the text occurs in it
        // twice.
        for (const LogRecord& r : records)
            n += r.message.contains(text) ? 1 : 0;
        return n;
    }

    // The six caption fonts, each the one-glyph font.
    void writeFonts()
    {
        // Ids 0, 20, 40, 60, 80 and 100. A failed ASSERT leaves this function but not the calling
        // test, which then runs on with fonts missing.
        for (int id = 0; id <= 100; id += 20)
            ASSERT_TRUE(writeZip(work.filePath(QStringLiteral("assets/fonts/vg_%1.zip").arg(id)),
                                 {{QStringLiteral("font.fnt"), oneGlyphDescriptor()},
                                  {QStringLiteral("page0.png"), pngBytes(oneGlyphPage())}}));
    }

    static Patient patient() { return Patient(42, QStringLiteral("Jürgen"), QStringLiteral("Schön"), QStringLiteral("1970-03-05")); }

    TempWorkDir work;
    Box* box = nullptr;
    QList<LogRecord> records;
    QStringList boxNotices;
    PluginRegistry registry;
    std::shared_ptr<FakeCamera> camera;
    std::shared_ptr<FakeAudioPlayer> audio;
};

using GrabberFixture = GrabberFixtureOn<::testing::Test>;
