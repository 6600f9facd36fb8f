#include "BenchSupport.h"

#include "backend/GraphQLResult.h"
#include "backend/QueryStorage.h"
#include "helpers/Config.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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
