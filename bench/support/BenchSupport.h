#pragma once

// What the benchmarks share: waiting on the event loop, sending a request and
// ending the run when it fails, the practice-server stand-in with a seeded
// examination, and the figures they print.

#include "backend/GraphQLNumber.h"
#include "backend/GraphQLOperation.h"
#include "support/PracticeServer.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <vector>

namespace Bench {

// Runs the event loop until `done` or the time is up; returns `done()`.
bool spinUntil(const std::function<bool()>& done, int ms = 600000);

template <typename T>
T await(QFuture<T> future)
{
    spinUntil([&] { return future.isFinished(); });
    return future.result();
}

// Sends `op` through QueryStorage; ends the program with a line on standard
// error when it fails.
QJsonObject data(const GraphQLOperation& op);

// Starts the stand-in and points the client at it; false with a line on
// standard error when it does not start.
bool startServer(PracticeServer& server);

struct SeededFile {
    GraphQLNumber id;
    GraphQLNumber folderId;
    QString name;
    QString when;
};

// Makes one examination of patient 1001 titled `title` with `count` JPEG
// files: picture(i) written into the transfer folder under name(i) and
// registered with `comment`.
std::vector<SeededFile> seedExamination(const PracticeServer& server, const QString& title, int count,
                                        const std::function<QByteArray(int)>& picture,
                                        const std::function<QString(int)>& name, const QString& comment = QString());

// The least the loader does for `ids`, as a bound: the readFile requests sent
// at once, each answer's container copied into `scratch` and decrypted by the
// container tool, at most `parallel` tool runs at a time. Seconds.
double boundRun(const std::vector<GraphQLNumber>& ids, int port, const QString& scratch, int parallel);

// Copies the built container tool and its key where the client looks for
// them in the working directory; false with a line on standard error.
bool installXjvtool();

double median(std::vector<double> values);
double ms(qint64 ns);

} // namespace Bench
