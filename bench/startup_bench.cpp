// Start-up of the client: the time from starting pelvane_client to its first
// shown frame (offscreen), against a bare Qt program that shows one empty
// frameless window, measured in the same run; and the opening of a box of
// 10,000 frames.

#include "BenchSupport.h"

#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Bench::median;
// Milliseconds from starting the program to its "first frame" line; -1 on failure.
double timeToFirstFrame(const QString& program, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    if (!p.waitForStarted(10000))
        return -1;
    QByteArray out;
    while (!out.contains("first frame") && t.elapsed() < 30000) {
        if (!p.waitForReadyRead(30000))
            break;
        out += p.readAllStandardOutput();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    p.waitForFinished(10000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return out.contains("first frame") ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const QString bin = QStringLiteral(PELVANE_BIN_DIR);

    QTemporaryDir work;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PELVANE_FIRST_FRAME_PROBE"), QStringLiteral("exit"));
    env.insert(QStringLiteral("HOME"), work.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("xdg")));
    QDir().mkpath(work.filePath(QStringLiteral("home")));

    const QString client = bin + QStringLiteral("/pelvane_client");
    const QString bare = bin + QStringLiteral("/bench_bare_window");
    // One run each first, so both start with warm caches and the client with
    // its configuration, boxes and log of an earlier run, as a user's does.
    timeToFirstFrame(client, env);
    timeToFirstFrame(bare, env);
    std::vector<double> clientMs, bareMs;
    for (int i = 0; i < runs; ++i) {
        clientMs.push_back(timeToFirstFrame(client, env));
        bareMs.push_back(timeToFirstFrame(bare, env));
    }
    if (std::count(clientMs.begin(), clientMs.end(), -1.0) || std::count(bareMs.begin(), bareMs.end(), -1.0)) {
        std::fprintf(stderr, "a program did not report its first frame\n");
        return 1;
    }
    const double c = median(clientMs), b = median(bareMs);
    std::printf("start to first frame (median of %d): pelvane_client %.1f ms, bare Qt window %.1f ms, ratio %.2f "
                "(target <= 1.50)\n",
                runs, c, b, c / b);

    // A box of 10,000 frames, opened again and again.
    QTemporaryDir boxes;
    BoxStore& store = BoxStore::instance();
    store.setDirectory(boxes.path());
    store.registerDefaultAdapters();
    Box* box = store.openBox(QStringLiteral("benchbox"));
    for (int i = 0; i < 10000; ++i)
        box->put(QStringLiteral("key_%1").arg(i), QStringLiteral("value number %1 of the benchmark").arg(i));
    store.closeAll();
    std::vector<double> openMs;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        Box* b2 = store.openBox(QStringLiteral("benchbox"));
        openMs.push_back(t.nsecsElapsed() / 1e6);
        if (b2->length() != 10000) {
            std::fprintf(stderr, "box read back %d entries\n", b2->length());
            return 1;
        }
        store.closeAll();
    }
    std::printf("open a box of 10000 frames (median of 20): %.2f ms (file %lld bytes)\n", median(openMs),
                static_cast<long long>(QFileInfo(boxes.filePath(QStringLiteral("benchbox.hive"))).size()));
    return 0;
}
