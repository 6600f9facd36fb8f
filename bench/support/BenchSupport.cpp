#include "BenchSupport.h"

#include "backend/GraphQLResult.h"
#include "backend/QueryStorage.h"
#include "helpers/Config.h"
#include "helpers/MacosHelper.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace Bench {

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

QJsonObject data(const GraphQLOperation& op)
{
    const GraphQLResult r = await(QueryStorage::instance().send(op));
    if (!r.ok()) {
        std::fprintf(stderr, "request %s failed: %s\n", qPrintable(op.name),
                     r.error ? qPrintable(r.error->message) : "no answer");
        std::exit(1);
    }
    return *r.data;
}

bool startServer(PracticeServer& server)
{
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return false;
    }
    server.configureClient();
    QueryStorage::instance().reestablishConnection();
    return true;
}

std::vector<SeededFile> seedExamination(const PracticeServer& server, const QString& title, int count,
                                        const std::function<QByteArray(int)>& picture,
                                        const std::function<QString(int)>& name, const QString& comment)
{
    const QString when = QStringLiteral("2025-01-01T08:00:00");
    const QJsonObject folder =
        data(QueryStorage::addExamination(title, GraphQLNumber(qint64(1001)), when)).value("addFolder").toObject();
    const GraphQLNumber folderId(folder.value("id").toString());
    std::vector<SeededFile> files;
    for (int i = 0; i < count; ++i) {
        const QString fileName = name(i);
        QFile f(server.transferDir() + QLatin1Char('/') + fileName + QStringLiteral(".jpg"));
        const QByteArray bytes = picture(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            std::exit(1);
        }
        f.close();
        const QJsonObject added =
            data(QueryStorage::addFile(folderId, fileName, QStringLiteral("jpg"), GraphQLNumber(1), comment, when))
                .value("addFile")
                .toObject();
        files.push_back({GraphQLNumber(added.value("id").toString()), folderId, fileName, when});
    }
    return files;
}

bool installXjvtool()
{
    const QString bin = QStringLiteral(PELVANE_BIN_DIR);
    QDir().mkpath(QStringLiteral("assets/utilities/xjvtool"));
    if (!QFile::copy(bin + QStringLiteral("/Xjvtool"), QStringLiteral("assets/utilities/xjvtool/Xjvtool"))
        || !QFile::copy(bin + QStringLiteral("/xjvtool.key"), QStringLiteral("assets/utilities/xjvtool/xjvtool.key"))) {
        std::fprintf(stderr, "build Xjvtool first\n");
        return false;
    }
    return true;
}

double boundRun(const std::vector<GraphQLNumber>& ids, int port, const QString& scratch, int parallel)
{
    QNetworkAccessManager network;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/internal/graphql").arg(port));
    const QString tool = QDir::current().filePath(QStringLiteral("assets/utilities/xjvtool/Xjvtool"));
    std::deque<QString> ready;
    int running = 0, done = 0, failed = 0, copyNo = 0;
    const int total = int(ids.size());

    std::function<void()> startTools = [&] {
        while (running < parallel && !ready.empty()) {
            const QString container = ready.front();
            ready.pop_front();
            ++running;
            auto* p = new QProcess();
            QObject::connect(p, &QProcess::finished, p, [&, p, container](int code) {
                const QString output = container.left(container.size() - 4) + QStringLiteral(".jpg");
                QFile out(output);
                if (code != 0 || !out.open(QIODevice::ReadOnly) || out.readAll().isEmpty())
                    ++failed;
                out.remove();
                --running;
                ++done;
                p->deleteLater();
                startTools();
            });
            p->start(tool, {QStringLiteral("decrypt"), container, QStringLiteral("jpg")});
        }
    };

    QElapsedTimer timer;
    timer.start();
    for (const GraphQLNumber& id : ids) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("x-api-key", Config::instance().apiKey.toUtf8());
        const QByteArray body = QByteArray(R"({"query":"query readFile($id: Long!, $usingDataShare: Boolean) { readFile(id: $id, usingDataShare: $usingDataShare) { creationTimestamp extension transferLink syslink } }","variables":{"id":)")
            + id.text().toLatin1() + QByteArray(R"(,"usingDataShare":true}})");
        QNetworkReply* reply = network.post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            const QJsonObject file =
                QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject().value("readFile").toObject();
            reply->deleteLater();
            const QString local = MacosHelper::toMacosPath(file.value("syslink").toString());
            const QString copy = scratch + QStringLiteral("/%1.xjv").arg(++copyNo);
            if (!QFile::copy(local, copy)) {
                ++failed;
                ++done;
                return;
            }
            ready.push_back(copy);
            startTools();
        });
    }
    spinUntil([&] { return done == total; });
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failed) {
        std::fprintf(stderr, "bound: %d of %d runs failed\n", failed, total);
        std::exit(1);
    }
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

} // namespace Bench
