// The camera layer through Qt Multimedia's GStreamer back-end and the test
// camera plug-in (two devices): listing, live frames with their stamps,
// stills, switching, and a recording of two seconds.
#include "frontend/pages/videograbber/CaptureStore.h"
#include "platform/Camera.h"
#include "platform/qt/LazyCamera.h"
#include "support/MediaLeakSuppressions.h"
#include "support/TempWorkDir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Reads the 64-bit value of the test camera's stamp blocks from a frame.
quint64 stampValue(const QImage& frame, int firstBit)
{
    const qreal sx = frame.width() / 1280.0, sy = frame.height() / 720.0;
    quint64 value = 0;
    for (int i = 0; i < 64; ++i) {
        const int x = int(((firstBit + i) * 10 + 5) * sx);
        const int y = int(8 * sy);
        value = (value << 1) | (qGray(frame.pixel(x, y)) > 128 ? 1 : 0);
    }
    return value;
}

class QtCameraTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("GST_PLUGIN_PATH", PELVANE_BIN_DIR "/gst-plugins");
        qputenv("PELVANE_TEST_CAMERAS", "2");
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }

    bool waitFor(const std::function<bool()>& done, int ms = 15000) { return QTest::qWaitFor(done, ms); }

    TempWorkDir work;
    LazyCamera camera;
};

TEST_F(QtCameraTest, ListsStartsCapturesSwitchesAndRecords)
{
    std::optional<CameraListing> listing;
    camera.listDevices([&](CameraListing l) { listing = l; });
    ASSERT_TRUE(waitFor([&] { return listing.has_value(); }));
    ASSERT_TRUE(listing->error.isEmpty()) << listing->error.toStdString();
    ASSERT_EQ(listing->devices.size(), 2);
    EXPECT_LT(listing->devices.at(0).id, listing->devices.at(1).id); // sorted
    EXPECT_EQ(listing->devices.at(0).displayName, QStringLiteral("Pelvane Testkamera 1"));
    EXPECT_EQ(listing->devices.at(1).type, QStringLiteral("Video/Source"));

    bool ready = false;
    QString error;
    auto controller = camera.open(listing->devices.at(0).id, [&] { ready = true; }, [&](QString e) { error = e; });
    ASSERT_NE(controller, nullptr);
    QImage frame;
    controller->setFrameHandler([&](const QImage& f) { frame = f; });
    ASSERT_TRUE(waitFor([&] { return ready && !frame.isNull(); })) << error.toStdString();
    EXPECT_EQ(frame.size(), QSize(1280, 720));
    // The stamp: a frame number and a recent monotonic time.
    const quint64 first = stampValue(frame, 0);
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    const quint64 stamped = stampValue(frame, 64);
    EXPECT_LT(qint64(now) - qint64(stamped), 5'000'000) << stamped;
    // Frames go on: the stamp changes (a restarted source counts from 0).
    ASSERT_TRUE(waitFor([&] { return stampValue(frame, 0) != first; }, 20000));

    // Two stills at once: queued, both come.
    QList<CameraStill> stills;
    controller->takePicture([&](CameraStill s) { stills << s; });
    controller->takePicture([&](CameraStill s) { stills << s; });
    ASSERT_TRUE(waitFor([&] { return stills.size() == 2; }));
    for (const CameraStill& s : stills) {
        ASSERT_FALSE(s.image.isNull()) << s.error.toStdString();
        EXPECT_EQ(s.image.size(), QSize(1280, 720));
    }
    // Colour bars of the first device: white at the left, after the stamp rows.
    const QColor left = stills.first().image.pixelColor(60, 300);
    EXPECT_GT(left.red(), 150);
    EXPECT_GT(left.green(), 150);
    EXPECT_GT(left.blue(), 150);

    // Recording two seconds into our folder.
    const QString folder = work.filePath(QStringLiteral("data/videograbber/1"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/vg_1.mp4");
    std::optional<QString> started;
    controller->startRecording(path, [&](QString e) { started = e; });
    ASSERT_TRUE(waitFor([&] { return started.has_value(); }));
    ASSERT_TRUE(started->isEmpty()) << started->toStdString();
    QTest::qWait(2000);
    std::optional<CameraVideo> video;
    controller->stopRecording([&](CameraVideo v) { video = v; });
    ASSERT_TRUE(waitFor([&] { return video.has_value(); }));
    EXPECT_EQ(video->path, path) << video->error.toStdString();
    EXPECT_TRUE(CaptureStore::isWholeMp4File(path));
    EXPECT_GT(QFileInfo(path).size(), 10000);
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    EXPECT_TRUE(!QDir(movies).exists() || QDir(movies).entryList(QDir::Files).isEmpty());

    // Switching to the second device.
    controller->destroy();
    controller.reset();
    ready = false;
    frame = QImage();
    auto second = camera.open(listing->devices.at(1).id, [&] { ready = true; }, [&](QString e) { error = e; });
    ASSERT_NE(second, nullptr);
    second->setFrameHandler([&](const QImage& f) { frame = f; });
    ASSERT_TRUE(waitFor([&] { return ready && !frame.isNull(); })) << error.toStdString();
    second->destroy();
}

} // namespace
