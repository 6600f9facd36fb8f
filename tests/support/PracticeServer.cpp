/*
 * Launches a Node.js script as a child process on ports chosen at run time and learns them from a
 * ready line on its standard output. start() has to succeed before configureClient() or the
 * control calls, which use the ports it stored. The control calls go through http(), which blocks
 * in a local event loop; a failed request shows up as an empty JSON value, not as an error.
 */
#include "PracticeServer.h"

#include "helpers/Config.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

constexpr int StartLimitMs = 30000;

bool installPackages(const QString& dir, QString* error)
{
    // One installed package stands for the whole install, so npm runs only when it is absent.
    if (QFileInfo::exists(dir + QStringLiteral("/node_modules/graphql-http/package.json")))
        return true;
    QProcess npm;
    npm.setWorkingDirectory(dir);
    npm.start(QStringLiteral("npm"), {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund")});
    // Also covers an npm that could not be started, since waitForFinished() then returns false.
    if (!npm.waitForFinished(180000) || npm.exitCode() != 0) {
        *error = QStringLiteral("npm ci failed: ") + QString::fromUtf8(npm.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

PracticeServer::PracticeServer() : PracticeServer(Options{}) {}

PracticeServer::PracticeServer(Options options) : _options(std::move(options)) {}

PracticeServer::~PracticeServer()
{
    // Runs before the members are destroyed, so the node process has been stopped when the
    // temporary data folder is removed.
    stop();
}

QString PracticeServer::sourceDir()
{
    return QStringLiteral(PELVANE_SOURCE_DIR) + QStringLiteral("/standins/practice-server");
}

QString PracticeServer::shareDir() const
{
    return dataDir() + QStringLiteral("/Pelvane3");
}

QString PracticeServer::transferDir() const
{
    return shareDir() + QStringLiteral("/TRANSFER");
}

bool PracticeServer::isRunning() const
{
    return _process && _process->state() == QProcess::Running;
}

bool PracticeServer::start()
{
    if (isRunning())
        return true;
    if (!_data.isValid()) {
        _error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!installPackages(sourceDir(), &_error))
        return false;
    // Port 0 leaves the choice open, so parallel runs do not collide; the real numbers come back
    // in the ready line.
    QStringList args{sourceDir() + QStringLiteral("/server.js"),
                     QStringLiteral("--data"), dataDir(),
                     QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--admin-port"), QStringLiteral("0")};
    if (_options.discovery)
        args << QStringLiteral("--discovery-port") << QStringLiteral("0");
    if (!_options.discoveryReply.isEmpty())
        args << QStringLiteral("--discovery-reply") << _options.discoveryReply;
    const QString tool = QStringLiteral(PELVANE_BIN_DIR) + QStringLiteral("/Xjvtool");
    // Without a built tool the switch is left out and the server still starts.
    if (_options.useXjvtool && QFileInfo(tool).isExecutable())
        args << QStringLiteral("--xjvtool") << tool;
    args << _options.extraArguments;

    _process = std::make_unique<QProcess>();
    // Keeps error output out of the text searched for the ready line, and available for the
    // failure message.
    _process->setProcessChannelMode(QProcess::SeparateChannels);
    _process->start(QStringLiteral("node"), args);
    if (!_process->waitForStarted(10000)) {
        _error = QStringLiteral("cannot start node: ") + _process->errorString();
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(StartLimitMs);
    while (!deadline.hasExpired()) {
        // Silence for 200 ms is normal while the process lives. Once it has ended the loop stops,
        // so an early exit does not cost the full 30 s.
        if (!_process->waitForReadyRead(200)) {
            if (_process->state() != QProcess::Running)
                break;
        }
        out += _process->readAllStandardOutput();
        const qsizetype at = out.indexOf("PRACTICE_SERVER_READY ");
        if (at >= 0) {
            const qsizetype end = out.indexOf('\n', at);
            // The ready line may have arrived only in part; parsing before its newline would cut
            // the JSON short.
            if (end < 0)
                continue;
            // 22 is the length of the marker with its trailing blank. With the marker at 0 and the
            // newline at 60, the JSON is the 38 bytes from 22 on.
            const QByteArray json = out.mid(at + 22, end - at - 22);
            const QJsonObject info = QJsonDocument::fromJson(json).object();
            _port = info.value(QStringLiteral("port")).toInt();
            _adminPort = info.value(QStringLiteral("adminPort")).toInt();
            _discoveryPort = info.value(QStringLiteral("discoveryPort")).toInt();
            // A missing key reads as 0, so both main ports must be present. The discovery port may
            // be 0 without failing the start.
            return _port > 0 && _adminPort > 0;
        }
    }
    // Built before stop(), which discards the process and its unread error output.
    _error = QStringLiteral("stand-in did not start: ") + QString::fromUtf8(out)
        + QString::fromUtf8(_process->readAllStandardError());
    stop();
    return false;
}

void PracticeServer::stop()
{
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(5000)) {
            _process->kill();
            _process->waitForFinished(2000);
        }
    }
    // The data folder and the port numbers outlive the process, so a later start() works on the
    // same folder and overwrites the ports.
    _process.reset();
}

void PracticeServer::configureClient() const
{
    // Changes the shared Config instance, so the settings stay in effect after this object is
    // gone.
    Config& config = Config::instance();
    config.server_ip = QStringLiteral("127.0.0.1");
    config.server_port = QString::number(_port);
    config.specialport = QString::number(_adminPort);
}

QByteArray PracticeServer::http(const QByteArray& method, const QString& path, const QByteArray& body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait at 10 s. The loop is the timer's context object, so a late timer cannot fire
    // once the loop is gone.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // After a timeout this holds whatever has arrived so far, possibly nothing.
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

QJsonObject PracticeServer::control(const QJsonObject& change)
{
    // An answer that is not a JSON object gives an empty one, so a caller can tell failure by
    // isEmpty() only if the endpoint's answer has content.
    return QJsonDocument::fromJson(http("POST", QStringLiteral("/control"), QJsonDocument(change).toJson())).object();
}

void PracticeServer::reset()
{
    http("POST", QStringLiteral("/control/reset"));
}

QJsonArray PracticeServer::requests()
{
    return QJsonDocument::fromJson(http("GET", QStringLiteral("/control/requests"))).array();
}

void PracticeServer::clearRequests()
{
    http("DELETE", QStringLiteral("/control/requests"));
}
