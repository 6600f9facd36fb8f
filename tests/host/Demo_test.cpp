// The demo as a user runs it: the run command starts the practice-server
// stand-in and the client on a private X display with a window manager; the
// home screen lists the sample patients, a GDT request dropped into the
// exchange folder opens its patient when the window is activated, the
// no-server screen finds the stand-in on loopback, and closing through the
// window manager ends the server session.
#include "backend/util/LogAppender.h"
#include "support/DesktopSession.h"
#include "support/TempWorkDir.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

const QString kScript = QStringLiteral(PELVANE_SOURCE_DIR "/scripts/run-client.sh");

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done())
            return true;
        QThread::msleep(100);
    }
    return done();
}

quint32 be32(const QByteArray& data, int offset)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + offset);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// A 24/32-bit ZPixmap window dump (what xwd writes) as an image.
QImage fromXwd(const QByteArray& data)
{
    if (data.size() < 100)
        return {};
    const quint32 headerSize = be32(data, 0), width = be32(data, 16), height = be32(data, 20);
    const quint32 byteOrder = be32(data, 28), bitsPerPixel = be32(data, 44), bytesPerLine = be32(data, 48);
    const quint32 redMask = be32(data, 56), greenMask = be32(data, 60), blueMask = be32(data, 64);
    const quint32 colours = be32(data, 76);
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    if ((bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0
        || start + qint64(bytesPerLine) * height > data.size())
        return {};
    const quint32 step = bitsPerPixel / 8;
    if (step * width > bytesPerLine)
        return {};
    auto shift = [](quint32 mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uchar*>(data.constData() + start + qint64(y) * bytesPerLine);
        for (quint32 x = 0; x < width; ++x) {
            const uchar* p = row + x * step;
            quint32 v = 0;
            for (quint32 i = 0; i < step; ++i)
                v |= quint32(p[byteOrder == 0 ? i : step - 1 - i]) << (8 * i);
            image.setPixel(int(x), int(y),
                           qRgb(int((v & redMask) >> shift(redMask)), int((v & greenMask) >> shift(greenMask)),
                                int((v & blueMask) >> shift(blueMask))));
        }
    }
    return image;
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            GTEST_SKIP() << "xdotool or curl missing";
        if (!desktop.start())
            GTEST_SKIP() << "Xvfb, openbox or wmctrl missing";
        demo = work.filePath(QStringLiteral("demo"));
        env = desktop.environment();
        env.insert(QStringLiteral("PELVANE_DEMO_DIR"), demo);
        env.insert(QStringLiteral("PELVANE_BUILD_DIR"), QStringLiteral(PELVANE_BINARY_DIR));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        appDir = demo + QStringLiteral("/xdg/Pelvane/Pelvane");
    }

    void TearDown() override
    {
        if (run && run->state() != QProcess::NotRunning) {
            run->terminate();
            if (!run->waitForFinished(10000))
                run->kill();
            run->waitForFinished(5000);
        }
    }

    // Starts the run command; false unless the stand-in came up.
    bool startDemo(const QStringList& arguments)
    {
        run = std::make_unique<QProcess>();
        run->setProcessEnvironment(env);
        run->setWorkingDirectory(QStringLiteral(PELVANE_SOURCE_DIR));
        run->start(QStringLiteral("bash"), QStringList{kScript} + arguments);
        if (!run->waitForStarted(5000))
            return false;
        static const QRegularExpression ready(QStringLiteral("stand-in on 127\\.0\\.0\\.1:(\\d+)"));
        return waitUntil(
            [&] {
                run->waitForReadyRead(50);
                output += run->readAllStandardOutput();
                const auto m = ready.match(QString::fromUtf8(output));
                if (m.hasMatch())
                    port = m.captured(1);
                return !port.isEmpty();
            },
            60000);
    }

    // The fields of every request the stand-in got, in order.
    QStringList requestedFields() const
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("2"),
                    QStringLiteral("http://127.0.0.1:%1/control/requests").arg(port)});
        curl.waitForFinished(5000);
        const QByteArray body = curl.readAllStandardOutput();
        QStringList fields;
        static const QRegularExpression field(QStringLiteral("(?:query|mutation)\\s+(\\w+)"));
        auto it = field.globalMatch(QString::fromUtf8(body));
        while (it.hasNext())
            fields << it.next().captured(1);
        return fields;
    }

    QString clientLog() const
    {
        QFile f(QDir(appDir).filePath(logFileName(QDate::currentDate())));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    bool logHas(const QString& text, int ms) const
    {
        return waitUntil([&] { return clientLog().contains(text); }, ms);
    }

    bool tool(const QString& program, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(desktop.environment());
        p.start(program, arguments);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // The whole display, saved beside the test's output and returned.
    QImage screenshot(const QString& name) const
    {
        QProcess p;
        p.setProcessEnvironment(desktop.environment());
        p.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
        p.waitForFinished(20000);
        const QByteArray dump = p.readAllStandardOutput();
        const QImage image = fromXwd(dump);
        if (image.isNull())
            ADD_FAILURE() << "xwd gave " << dump.size() << " bytes: " << dump.left(104).toHex().constData();
        const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots/host");
        QDir().mkpath(dir);
        if (!image.isNull())
            image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

    // Closes through the window manager; the session end reaches the stand-in
    // before the run command stops it.
    void closeAndExpectEndSession()
    {
        ASSERT_TRUE(desktop.closeWindow(QStringLiteral("Pelvane")));
        bool ended = false;
        waitUntil(
            [&] {
                ended = ended || requestedFields().contains(QStringLiteral("endSession"));
                return ended || run->state() == QProcess::NotRunning;
            },
            20000);
        EXPECT_TRUE(ended);
        ASSERT_TRUE(run->waitForFinished(20000));
        EXPECT_TRUE(clientLog().endsWith(logExitBanner()));
    }

    TempWorkDir work;
    DesktopSession desktop;
    QProcessEnvironment env;
    QString demo, appDir, port;
    QByteArray output;
    std::unique_ptr<QProcess> run;
};

} // namespace

TEST_F(DemoTest, HomeListsThePatientsAGdtRequestOpensItsPatientAndClosingEndsTheSession)
{
    ASSERT_TRUE(startDemo({})) << output.constData();
    ASSERT_TRUE(desktop.waitForWindow(QStringLiteral("Pelvane"), 30000));
    ASSERT_TRUE(logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << clientLog().toStdString() << run->readAllStandardError().constData() << run->readAllStandardOutput().constData();
    ASSERT_TRUE(waitUntil([&] { return requestedFields().contains(QStringLiteral("browseAllPatient")); }, 30000));
    const QStringList fields = requestedFields();
    EXPECT_TRUE(fields.contains(QStringLiteral("currentStatus")));
    EXPECT_TRUE(fields.contains(QStringLiteral("portInfo")));
    EXPECT_TRUE(fields.contains(QStringLiteral("createSession")));
    QThread::msleep(1500);
    const QImage home = screenshot(QStringLiteral("demo_home"));
    ASSERT_FALSE(home.isNull());

    // A request for patient 1007, dropped by the README's command.
    const QString folder = demo + QStringLiteral("/home/GDT");
    QProcess drop;
    drop.setProcessEnvironment(env);
    drop.start(QStringLiteral("bash"), {kScript, QStringLiteral("--gdt-request"), folder});
    ASSERT_TRUE(drop.waitForFinished(10000));
    ASSERT_EQ(drop.exitCode(), 0);
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/PVT2MD.gdt")));
    // Away and back: the window manager gives the window the focus again.
    tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Pelvane$"),
                                     QStringLiteral("windowminimize")});
    QThread::msleep(500);
    ASSERT_TRUE(tool(QStringLiteral("wmctrl"), {QStringLiteral("-a"), QStringLiteral("Pelvane")}));
    EXPECT_TRUE(logHas(QStringLiteral("Opening patient #1007"), 20000)) << clientLog().toStdString() << run->readAllStandardError().constData() << run->readAllStandardOutput().constData();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/PVT2MD.gdt")));
    EXPECT_TRUE(requestedFields().contains(QStringLiteral("readPatient")));
    QThread::msleep(1500);
    EXPECT_FALSE(screenshot(QStringLiteral("demo_gdt_patient")).isNull());

    closeAndExpectEndSession();
}

TEST_F(DemoTest, NoServerScreenFindsTheStandInOnLoopbackAndReachesHome)
{
    ASSERT_TRUE(startDemo({QStringLiteral("--no-server")})) << output.constData();
    ASSERT_TRUE(desktop.waitForWindow(QStringLiteral("Pelvane"), 30000));
    ASSERT_TRUE(logHas(QStringLiteral("[Application]: Pelvane Server offline"), 30000)) << clientLog().toStdString() << run->readAllStandardError().constData() << run->readAllStandardOutput().constData();
    QThread::msleep(2500);
    const QImage offline = screenshot(QStringLiteral("demo_no_server"));
    ASSERT_FALSE(offline.isNull());

    // The screen's one button sits in the middle of the window, below the
    // texts; the window fills the display's centre.
    QProcess geometry;
    geometry.setProcessEnvironment(desktop.environment());
    geometry.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                               QStringLiteral("^Pelvane$"), QStringLiteral("getwindowgeometry"),
                                               QStringLiteral("--shell")});
    geometry.waitForFinished(5000);
    const QString shell = QString::fromUtf8(geometry.readAllStandardOutput());
    auto value = [&](const char* key) {
        const auto m = QRegularExpression(QStringLiteral("%1=(\\d+)").arg(QLatin1String(key))).match(shell);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const int x = value("X"), y = value("Y"), w = value("WIDTH"), h = value("HEIGHT");
    ASSERT_GT(w, 0) << shell.toStdString();
    // The button's place, read off the screenshot: below the middle of the
    // window (the logo and the texts are above it), the first row whose
    // pixels are one colour, other than the background, across a width
    // that no letter or icon reaches.
    const int cx = x + w / 2;
    const QRgb background = offline.pixel(cx, y + h / 2);
    int bx = -1, by = -1;
    for (int yy = y + h / 2; yy < std::min(y + h, offline.height()) && bx < 0; ++yy) {
        if (cx - 60 < 0 || cx + 60 >= offline.width())
            break;
        // Dark and one colour within a small tolerance.
        auto dark = [&](QRgb c) {
            return qGray(background) - qGray(c) > 100;
        };
        bool uniform = true;
        for (int xx = cx - 60; xx <= cx + 60 && uniform; ++xx)
            uniform = dark(offline.pixel(xx, yy));
        if (uniform) {
            bx = cx;
            by = yy + 8;
        }
    }
    ASSERT_GE(bx, 0) << "no button found on the no-server screen " << shell.toStdString();
    ASSERT_TRUE(tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(bx), QString::number(by),
                                                 QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(logHas(QStringLiteral("[Application]: Trying to connect..."), 20000)) << clientLog().toStdString() << run->readAllStandardError().constData() << run->readAllStandardOutput().constData();
    ASSERT_TRUE(logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << clientLog().toStdString() << run->readAllStandardError().constData() << run->readAllStandardOutput().constData();
    EXPECT_TRUE(waitUntil([&] { return requestedFields().contains(QStringLiteral("createSession")); }, 20000));
    QThread::msleep(1500);
    EXPECT_FALSE(screenshot(QStringLiteral("demo_found_home")).isNull());
    closeAndExpectEndSession();
}
