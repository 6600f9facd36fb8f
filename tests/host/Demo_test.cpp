// The demo as a user runs it: the run command starts the practice-server
// stand-in and the client on a private X display with a window manager; the
// home screen lists the sample patients, a GDT request dropped into the
// exchange folder opens its patient when the window is activated, the
// no-server screen finds the stand-in on loopback, and closing through the
// window manager ends the server session.
#include "support/ClientSession.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class DemoTest : public ClientSessionTest {};

} // namespace

TEST_F(DemoTest, HomeListsThePatientsAGdtRequestOpensItsPatientAndClosingEndsTheSession)
{
    ASSERT_TRUE(client.start()) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << client.diagnostics();
    ASSERT_TRUE(waitUntil([&] { return client.requestedFields().contains(QStringLiteral("browseAllPatient")); }, 30000));
    const QStringList fields = client.requestedFields();
    EXPECT_TRUE(fields.contains(QStringLiteral("currentStatus")));
    EXPECT_TRUE(fields.contains(QStringLiteral("portInfo")));
    EXPECT_TRUE(fields.contains(QStringLiteral("createSession")));
    QThread::msleep(1500);
    const QImage home = client.screenshot(QStringLiteral("demo_home"));
    ASSERT_FALSE(home.isNull());

    // A request for patient 1007, dropped by the README's command.
    const QString folder = client.demoDir() + QStringLiteral("/home/GDT");
    QProcess drop;
    drop.setProcessEnvironment(client.environment());
    drop.start(QStringLiteral("bash"), {QStringLiteral(PELVANE_SOURCE_DIR "/scripts/run-client.sh"), QStringLiteral("--gdt-request"), folder});
    ASSERT_TRUE(drop.waitForFinished(10000));
    ASSERT_EQ(drop.exitCode(), 0);
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/PVT2MD.gdt")));
    // Away and back: the window manager gives the window the focus again.
    client.tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Pelvane$"),
                                     QStringLiteral("windowminimize")});
    QThread::msleep(500);
    ASSERT_TRUE(client.tool(QStringLiteral("wmctrl"), {QStringLiteral("-a"), QStringLiteral("Pelvane")}));
    EXPECT_TRUE(client.logHas(QStringLiteral("Opening patient #1007"), 20000)) << client.diagnostics();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/PVT2MD.gdt")));
    EXPECT_TRUE(client.requestedFields().contains(QStringLiteral("readPatient")));
    QThread::msleep(1500);
    EXPECT_FALSE(client.screenshot(QStringLiteral("demo_gdt_patient")).isNull());

    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}

TEST_F(DemoTest, NoServerScreenFindsTheStandInOnLoopbackAndReachesHome)
{
    ASSERT_TRUE(client.start({QStringLiteral("--no-server")})) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server offline"), 30000)) << client.diagnostics();
    QThread::msleep(2500);
    const QImage offline = client.screenshot(QStringLiteral("demo_no_server"));
    ASSERT_FALSE(offline.isNull());

    // The screen's one button sits in the middle of the window, below the
    // texts; the window fills the display's centre.
    QProcess geometry;
    geometry.setProcessEnvironment(client.environment());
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
    ASSERT_TRUE(client.click(QPoint(bx, by)));
    EXPECT_TRUE(client.logHas(QStringLiteral("[Application]: Trying to connect..."), 20000)) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << client.diagnostics();
    EXPECT_TRUE(waitUntil([&] { return client.requestedFields().contains(QStringLiteral("createSession")); }, 20000));
    QThread::msleep(1500);
    EXPECT_FALSE(client.screenshot(QStringLiteral("demo_found_home")).isNull());
    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}
