// Latency of the camera panel's live view: 10 s of the test camera into the
// panel's view (camera layer -> frame handler -> GrabberView paint), from the
// stamp a frame carries (monotonic clock at the source) to its paint; and the
// same for a bare QVideoSink on the same source (stamp to arrival). Prints the
// median and 95th percentile of both, the frames never painted, and whether
// the targets hold: at most 16 ms added to the median, drops at most the bare
// sink's plus 1 % of 300 frames.
//
//   GST_PLUGIN_PATH and the back-end are set here; run from the build's bin/.

#include "BenchSupport.h"

#include "frontend/pages/videograbber/GrabberView.h"
#include "platform/Camera.h"
#include "platform/qt/LazyCamera.h"

#include <QApplication>
#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QSet>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bits of the stamp blocks (10 px wide, 16 high, at 1280 x 720) read by `gray`.
template <typename Gray>
quint64 stamp(int width, int height, int firstBit, Gray gray)
{
    const double sx = width / 1280.0, sy = height / 720.0;
    quint64 v = 0;
    for (int i = 0; i < 64; ++i)
        v = (v << 1) | (gray(int(((firstBit + i) * 10 + 5) * sx), int(8 * sy)) > 128 ? 1 : 0);
    return v;
}

struct Run {
    std::vector<double> latencyMs;
    QSet<quint64> frames;
    quint64 first = ~0ull, last = 0;
    void add(quint64 frame, quint64 stampUs)
    {
        latencyMs.push_back((nowUs() - qint64(stampUs)) / 1000.0);
        frames.insert(frame);
        first = std::min(first, frame);
        last = std::max(last, frame);
    }
    double percentile(double p) const { return Bench::percentile(latencyMs, p); }
    qint64 dropped() const { return frames.isEmpty() ? 0 : qint64(last - first + 1) - frames.size(); }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("GST_PLUGIN_PATH", PELVANE_BIN_DIR "/gst-plugins");
    qputenv("PELVANE_TEST_CAMERAS", "1");
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    const int seconds = 10;

    // The panel's road.
    Run panel;
    {
        LazyCamera camera;
        GrabberView view;
        view.resize(639, 288);
        view.setMode(GrabberView::Mode::Live);
        view.show();
        view.onFramePainted = [&](const QImage& f) {
            panel.add(stamp(f.width(), f.height(), 0, [&](int x, int y) { return qGray(f.pixel(x, y)); }),
                      stamp(f.width(), f.height(), 64, [&](int x, int y) { return qGray(f.pixel(x, y)); }));
        };
        bool ready = false;
        auto controller = camera.open({}, [&] { ready = true; }, [](const QString& e) {
            std::fprintf(stderr, "camera failed: %s\n", qPrintable(e));
        });
        if (!controller) {
            std::fprintf(stderr, "no test camera\n");
            return 1;
        }
        controller->setFrameHandler([&](const QImage& f) { view.setFrame(f); });
        Bench::pause(1500); // warm-up
        panel = Run();
        Bench::pause(seconds * 1000);
        controller->setFrameHandler({});
        controller->destroy();
        Bench::pause(300);
    }

    // A bare sink on the same source.
    Run bare;
    {
        std::mutex lock;
        bool counting = false;
        QCamera camera(QMediaDevices::defaultVideoInput());
        QMediaCaptureSession session;
        QVideoSink sink;
        session.setCamera(&camera);
        session.setVideoSink(&sink);
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink,
                         [&](const QVideoFrame& f) {
                             QVideoFrame frame(f);
                             if (!frame.map(QVideoFrame::ReadOnly))
                                 return;
                             const uchar* y = frame.bits(0);
                             const int stride = frame.bytesPerLine(0);
                             auto gray = [&](int px, int py) { return int(y[py * stride + px]); };
                             const quint64 n = stamp(frame.width(), frame.height(), 0, gray);
                             const quint64 t = stamp(frame.width(), frame.height(), 64, gray);
                             frame.unmap();
                             std::lock_guard<std::mutex> g(lock);
                             if (counting)
                                 bare.add(n, t);
                         },
                         Qt::DirectConnection);
        camera.start();
        Bench::pause(1500);
        {
            std::lock_guard<std::mutex> g(lock);
            counting = true;
        }
        Bench::pause(seconds * 1000);
        {
            std::lock_guard<std::mutex> g(lock);
            counting = false;
        }
        camera.stop();
    }

    const qint64 expected = seconds * 30;
    std::printf("camera latency, %d s of the test camera (1280x720, 30 fps)\n", seconds);
    std::printf("  panel view   frames %4lld  median %6.1f ms  p95 %6.1f ms  never painted %lld\n",
                (long long)panel.frames.size(), panel.percentile(0.5), panel.percentile(0.95),
                (long long)panel.dropped());
    std::printf("  bare sink    frames %4lld  median %6.1f ms  p95 %6.1f ms  never arrived %lld\n",
                (long long)bare.frames.size(), bare.percentile(0.5), bare.percentile(0.95), (long long)bare.dropped());
    const double added = panel.percentile(0.5) - bare.percentile(0.5);
    const bool latencyOk = added <= 16.0;
    const bool dropsOk = panel.dropped() <= bare.dropped() + expected / 100;
    std::printf("  added to the median %.1f ms (target <= 16): %s\n", added, latencyOk ? "ok" : "MISSED");
    std::printf("  drops %lld vs %lld + %lld allowed: %s\n", (long long)panel.dropped(), (long long)bare.dropped(),
                (long long)(expected / 100), dropsOk ? "ok" : "MISSED");
    return 0;
}
