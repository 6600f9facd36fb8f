#include "support/ClientSession.h"

#include "backend/util/LogAppender.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kScript = QStringLiteral(PELVANE_SOURCE_DIR "/scripts/run-client.sh");

// Reads four bytes, highest first: 00 00 01 00 gives 256. There is no range check, so the caller
// must make sure that offset + 4 lies within the data. The unsigned cast keeps bytes from 0x80 up
// from turning negative.
quint32 be32(const QByteArray& data, int offset)
{
    const auto* p = reinterpret_cast<const uchar*>(data.constData() + offset);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Counts the zero bits below the mask: 0x00ff0000 gives 16. A zero mask gives 0; without that test
// the loop would never end.
int maskShift(quint32 mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

} // namespace

// Tests the condition about every 100 ms and once more after the time is up, so even a limit of 0
// tests it once. The condition's own running time counts as well, so a slow one can carry the wait
// past the limit. No Qt events are processed meanwhile.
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

// Decodes an X window dump with 24 or 32 bits per pixel; anything else, or data that is too short,
// gives a null image.
QImage imageFromXwd(const QByteArray& data)
{
    // The fixed part of the header is 25 fields of four bytes, so the reads below stay inside the
    // data.
    if (data.size() < 100)
        return {};
    const quint32 headerSize = be32(data, 0), width = be32(data, 16), height = be32(data, 20);
    const quint32 byteOrder = be32(data, 28), bitsPerPixel = be32(data, 44), bytesPerLine = be32(data, 48);
    const quint32 redMask = be32(data, 56), greenMask = be32(data, 60), blueMask = be32(data, 64);
    const quint32 colours = be32(data, 76);
    // The pixels follow the header and the colour table, which has 12 bytes per entry: a header of
    // 160 bytes and 256 colours give 3232.
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    if ((bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0
        || start + qint64(bytesPerLine) * height > data.size())
        return {};
    const quint32 step = bitsPerPixel / 8;
    // A row may be longer than its pixels because of padding, but never shorter, or the inner loop
    // would read into the next row.
    if (step * width > bytesPerLine)
        return {};
    const int rs = maskShift(redMask), gs = maskShift(greenMask), bs = maskShift(blueMask);
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uchar*>(data.constData() + start + qint64(y) * bytesPerLine);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const uchar* p = row + x * step;
            quint32 v = 0;
            for (quint32 i = 0; i < step; ++i)
                v |= quint32(p[byteOrder == 0 ? i : step - 1 - i]) << (8 * i);
            line[x] = qRgb(int((v & redMask) >> rs), int((v & greenMask) >> gs), int((v & blueMask) >> bs));
        }
    }
    return image;
}

ClientSession::ClientSession() = default;

// A run that is still going is asked to end and gets 10 seconds before it is killed. The last wait
// collects the process, so the QProcess is not destroyed while it runs.
ClientSession::~ClientSession()
{
    if (_run && _run->state() != QProcess::NotRunning) {
        _run->terminate();
        if (!_run->waitForFinished(10000))
            _run->kill();
        _run->waitForFinished(5000);
    }
}

// Returns the reason why a session cannot run here, or an empty string when it can. It also
// prepares the paths and the environment, so start() relies on it.
QString ClientSession::unavailable()
{
    for (const char* program : {"xdotool", "curl", "xwd"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            return QStringLiteral("%1 missing").arg(QLatin1String(program));
    }
    // The desktop is started once and kept for later calls. The environment below is built anew
    // each time, which drops server arguments set by an earlier start().
    if (!_desktopUp && !(_desktopUp = _desktop.start()))
        return QStringLiteral("Xvfb, openbox or wmctrl missing");
    _demo = _work.filePath(QStringLiteral("demo"));
    _appDir = _demo + QStringLiteral("/xdg/Pelvane/Pelvane");
    _probe = _work.filePath(QStringLiteral("ui-probe"));
    _env = _desktop.environment();
    _env.insert(QStringLiteral("PELVANE_DEMO_DIR"), _demo);
    _env.insert(QStringLiteral("PELVANE_BUILD_DIR"), QStringLiteral(PELVANE_BINARY_DIR));
    _env.insert(QStringLiteral("PELVANE_UI_PROBE"), _probe);
    // With an address sanitizer build, leak reports at exit are switched off.
    _env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // An inherited value such as "offscreen" would keep the client's windows off the X display,
    // where xdotool and xwd could not reach them.
    _env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return {};
}

bool ClientSession::start(const QStringList& arguments, const QString& serverArgs)
{
    if (!serverArgs.isEmpty())
        _env.insert(QStringLiteral("PRACTICE_SERVER_ARGS"), serverArgs);
    _run = std::make_unique<QProcess>();
    _run->setProcessEnvironment(_env);
    _run->setWorkingDirectory(QStringLiteral(PELVANE_SOURCE_DIR));
    // Error output is merged in, so output() finds the ready line and any messages in one text.
    _run->setProcessChannelMode(QProcess::MergedChannels);
    _run->start(QStringLiteral("bash"), QStringList{kScript} + arguments);
    if (!_run->waitForStarted(5000))
        return false;
    static const QRegularExpression ready(QStringLiteral("stand-in on 127\\.0\\.0\\.1:(\\d+)"));
    const bool up = waitUntil(
        [&] {
            const auto m = ready.match(output());
            if (m.hasMatch())
                _port = m.captured(1);
            // A script that has ended will not print the line any more, so the wait stops early.
            return !_port.isEmpty() || _run->state() == QProcess::NotRunning;
        },
        60000);
    if (!up || _port.isEmpty())
        return false;
    if (!_desktop.waitForWindow(QStringLiteral("Pelvane"), 60000))
        return false;
    // The probe answers once the event loop runs.
    return waitUntil([&] { return !widgets().empty(); }, 30000);
}

// Collects what has arrived since the last call and returns everything so far. The short wait is
// needed because QProcess reads its pipe only while it waits or an event loop runs. The bytes are
// kept and decoded as a whole, so a character split between two reads comes out right.
QString ClientSession::output()
{
    if (_run) {
        _run->waitForReadyRead(50);
        _output += _run->readAll();
    }
    return QString::fromUtf8(_output);
}

// Opens today's log file afresh on each call; a file that is not there yet reads as empty.
QString ClientSession::clientLog() const
{
    QFile f(QDir(_appDir).filePath(logFileName(QDate::currentDate())));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Searches the whole log, so a line written before the action under test matches as well.
bool ClientSession::logHas(const QString& text, int ms) const
{
    return waitUntil([&] { return clientLog().contains(text); }, ms);
}

std::string ClientSession::diagnostics()
{
    return (QStringLiteral("\n--- client log ---\n") + clientLog() + QStringLiteral("\n--- run command ---\n") + output())
        .toStdString();
}

// Takes a snapshot over a new connection on each call. No connection, or an answer that is not
// complete JSON, gives an empty list, which callers treat as "not yet".
std::vector<UiWidget> ClientSession::widgets() const
{
    QLocalSocket socket;
    socket.connectToServer(_probe);
    if (!socket.waitForConnected(2000))
        return {};
    QByteArray data;
    QElapsedTimer t;
    t.start();
    // A newline marks the end of the answer. A pause of 200 ms alone does not end the reading;
    // only a closed connection does, after the remaining bytes are fetched, or the 5-second limit.
    while (!data.endsWith('\n') && t.elapsed() < 5000) {
        if (!socket.waitForReadyRead(200) && socket.state() != QLocalSocket::ConnectedState) {
            data += socket.readAll();
            break;
        }
        data += socket.readAll();
    }
    std::vector<UiWidget> list;
    for (const QJsonValue& v : QJsonDocument::fromJson(data).array()) {
        const QJsonObject o = v.toObject();
        UiWidget w;
        w.className = o.value(QStringLiteral("class")).toString();
        w.name = o.value(QStringLiteral("name")).toString();
        w.accessible = o.value(QStringLiteral("accessible")).toString();
        w.text = o.value(QStringLiteral("text")).toString();
        w.placeholder = o.value(QStringLiteral("placeholder")).toString();
        w.tip = o.value(QStringLiteral("tip")).toString();
        w.title = o.value(QStringLiteral("title")).toString();
        w.rect = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                       o.value(QStringLiteral("w")).toInt(), o.value(QStringLiteral("h")).toInt());
        // An empty `shown` rectangle means that nothing of the widget can be seen; missing keys
        // read as 0 and lead to the same.
        w.shown = QRect(o.value(QStringLiteral("shownX")).toInt(), o.value(QStringLiteral("shownY")).toInt(),
                        o.value(QStringLiteral("shownW")).toInt(), o.value(QStringLiteral("shownH")).toInt());
        w.enabled = o.value(QStringLiteral("enabled")).toBool();
        w.focus = o.value(QStringLiteral("focus")).toBool();
        list.push_back(w);
    }
    return list;
}

// Returns the first visible match in the probe's order, or nothing after the time limit. It is a
// copy from that moment: if the layout moves afterwards, its position is out of date.
std::optional<UiWidget> ClientSession::waitFor(const std::function<bool(const UiWidget&)>& match, int ms) const
{
    std::optional<UiWidget> found;
    waitUntil(
        [&] {
            for (const UiWidget& w : widgets()) {
                if (!w.shown.isEmpty() && match(w)) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

// The label must match in full, either as the text or as the accessible name.
std::optional<UiWidget> ClientSession::waitForLabel(const QString& label, int ms) const
{
    return waitFor([&](const UiWidget& w) { return w.text == label || w.accessible == label; }, ms);
}

// Includes widgets that are not visible and does not wait.
std::vector<UiWidget> ClientSession::all(const QString& className) const
{
    std::vector<UiWidget> out;
    for (const UiWidget& w : widgets()) {
        if (w.className == className)
            out.push_back(w);
    }
    return out;
}

std::vector<UiWidget> ClientSession::shown(const QString& className) const
{
    std::vector<UiWidget> out;
    for (const UiWidget& w : all(className)) {
        if (!w.shown.isEmpty())
            out.push_back(w);
    }
    // Reading order, top to bottom and then left to right: (200, 10), (50, 10), (0, 40) becomes
    // (50, 10), (200, 10), (0, 40). The rows are compared exactly, so a widget one pixel lower
    // comes after the whole row.
    std::stable_sort(out.begin(), out.end(), [](const UiWidget& a, const UiWidget& b) {
        return a.rect.y() != b.rect.y() ? a.rect.y() < b.rect.y() : a.rect.x() < b.rect.x();
    });
    return out;
}

// Blocks until the program ends, for at most 30 seconds. True means that it exited with 0, not
// that the client has already reacted; callers have to wait for the effect.
bool ClientSession::tool(const QString& program, const QStringList& arguments) const
{
    QProcess p;
    p.setProcessEnvironment(_desktop.environment());
    p.start(program, arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Sent as one xdotool command chain, with a pause after the move so the client sees the pointer
// arrive before the press. A repeat of 2 with 80 ms between makes a double click.
bool ClientSession::click(const QPoint& at, int button, int repeat) const
{
    QStringList args{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("click")};
    if (repeat > 1)
        args << QStringLiteral("--repeat") << QString::number(repeat) << QStringLiteral("--delay") << QStringLiteral("80");
    args << QString::number(button);
    return tool(QStringLiteral("xdotool"), args);
}

bool ClientSession::clickLabel(const QString& label, int ms) const
{
    const auto w = waitForLabel(label, ms);
    // The click is skipped when no widget was found, and the result is then false.
    return w && click(*w);
}

// Pressing and releasing ctrl in the same chain keeps the key from staying down for later input.
bool ClientSession::ctrlClick(const QPoint& at) const
{
    return tool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("sleep"),
                 QStringLiteral("0.1"), QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"),
                 QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("ctrl")});
}

bool ClientSession::drag(const QPoint& from, const QPoint& to) const
{
    // In steps, so the drag passes Qt's start distance and every move is seen.
    QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousedown"), QStringLiteral("1")};
    constexpr int Steps = 10;
    for (int i = 1; i <= Steps; ++i) {
        // From (0, 0) to (100, 50) the first step is (10, 5), and the tenth lands exactly on the
        // target, where the button is released.
        const QPoint p = from + (to - from) * i / Steps;
        args << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove") << QString::number(p.x())
             << QString::number(p.y());
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
    return tool(QStringLiteral("xdotool"), args);
}

// The string is passed as one argument, so it holds one key or one combination such as ctrl+a.
bool ClientSession::key(const QString& keys) const
{
    return tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
}

// The text goes to whatever has the focus, so the field must be focused first.
bool ClientSession::type(const QString& text) const
{
    return tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

QImage ClientSession::screenshot(const QString& name) const
{
    QProcess p;
    p.setProcessEnvironment(_desktop.environment());
    p.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
    p.waitForFinished(20000);
    const QByteArray dump = p.readAllStandardOutput();
    const QImage image = imageFromXwd(dump);
    // A failed dump marks the test as failed but does not stop it; the caller gets a null image
    // and no file is written.
    if (image.isNull())
        ADD_FAILURE() << "xwd gave " << dump.size() << " bytes";
    const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots/host");
    QDir().mkpath(dir);
    // A later picture of the same name replaces this one.
    if (!image.isNull())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

QByteArray ClientSession::control(const QString& path, const QByteArray& body) const
{
    QProcess curl;
    QStringList args{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("30")};
    // With a body curl sends a POST and reads the data from its input; without one it sends a GET.
    if (!body.isEmpty())
        args << QStringLiteral("-H") << QStringLiteral("content-type: application/json") << QStringLiteral("--data-binary")
             << QStringLiteral("@-");
    // Both values are filled in together, so a percent sign in the path is not taken for a
    // placeholder.
    args << QStringLiteral("http://127.0.0.1:%1%2").arg(_port, path);
    curl.start(QStringLiteral("curl"), args);
    curl.write(body);
    // curl reads its input to the end, so the channel must be closed before waiting. Its own limit
    // of 30 seconds lies below the 40 waited here.
    curl.closeWriteChannel();
    curl.waitForFinished(40000);
    return curl.readAllStandardOutput();
}

QString ClientSession::requests() const
{
    return QString::fromUtf8(control(QStringLiteral("/control/requests")));
}

QStringList ClientSession::requestedFields() const
{
    QStringList fields;
    // Takes the word after "query" or "mutation", so "query dicomdevices { ... }" gives
    // dicomdevices. Repeated requests stay in the list as often as they occur.
    static const QRegularExpression field(QStringLiteral("(?:query|mutation)\\s+(\\w+)"));
    auto it = field.globalMatch(requests());
    while (it.hasNext())
        fields << it.next().captured(1);
    return fields;
}

QJsonObject ClientSession::query(const QString& operation, const QJsonObject& variables) const
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("query"), operation},
                                                      {QStringLiteral("variables"), variables}})
                                .toJson(QJsonDocument::Compact);
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("30"), QStringLiteral("-H"),
                QStringLiteral("content-type: application/json"), QStringLiteral("-H"),
                QStringLiteral("x-api-key: ") + qEnvironmentVariable("PELVANE_API_KEY", QStringLiteral("907318")),
                QStringLiteral("--data-binary"), QStringLiteral("@-"),
                QStringLiteral("http://127.0.0.1:%1/internal/graphql").arg(_port)});
    curl.write(body);
    curl.closeWriteChannel();
    curl.waitForFinished(40000);
    return QJsonDocument::fromJson(curl.readAllStandardOutput()).object().value(QStringLiteral("data")).toObject();
}

// Needs an earlier start(), as the run is used without a check. True requires both the endSession
// request and a log that ends with the exit banner.
bool ClientSession::closeAndEndSession()
{
    if (!_desktop.closeWindow(QStringLiteral("Pelvane")))
        return false;
    bool ended = false;
    waitUntil(
        [&] {
            ended = ended || requestedFields().contains(QStringLiteral("endSession"));
            return ended || _run->state() == QProcess::NotRunning;
        },
        20000);
    if (!_run->waitForFinished(20000))
        return false;
    return ended && clientLog().endsWith(logExitBanner());
}
