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
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class ImageLoader;
class QScrollArea;

namespace Bench {

// Before the application object: `dir` as home, data folder and working
// folder, and the offscreen platform unless another is asked for.
void useTemporaryHome(const QString& dir);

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

// What the picture-grid benchmarks start with: the container tool installed,
// the stand-in started with its share as the volumes root, animations and
// thumbnails on, and a request time limit that lets 500 readFile requests
// wait for the client's few connections. False with a line on standard error.
bool startGridServer(PracticeServer& server);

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

// The picture grids' examination: `count` photo(i + 1, size) pictures named
// "Foto_<i>", the time taken printed as "  seeded in .. s".
std::vector<SeededFile> seedPhotos(const PracticeServer& server, const QString& title, int count, const QSize& size);

// The least the loader does for `ids`, as a bound: the readFile requests sent
// at once, each answer's container copied into `scratch` and decrypted by the
// container tool, at most `parallel` tool runs at a time. Seconds.
double boundRun(const std::vector<GraphQLNumber>& ids, int port, const QString& scratch, int parallel);

// Copies the built container tool and its key where the client looks for
// them in the working directory; false with a line on standard error.
bool installXjvtool();

// Runs the event loop for `ms` milliseconds.
void pause(int ms);

// A photograph-like JPEG of `size`: gradients and shapes, distinct per seed.
QByteArray photo(int seed, const QSize& size);

// The byte arrays `loader` hands out for `ids`, its cache warm afterwards;
// ends the program when one of them is the placeholder.
std::vector<QByteArray> loadAll(ImageLoader& loader, const std::vector<GraphQLNumber>& ids);

// The plain loop: every byte array decoded whole and scaled to cover
// `target`; seconds. Ends the program when a picture does not decode.
double decodeAndScaleLoop(const std::vector<QByteArray>& arrays, const QSize& target);

// 200 scroll steps of `step` pixels down `area` (back to the top at the end),
// each until the event loop has painted what came into view, with the whole
// viewport painted anew when `full`: the frame times in ms, sorted.
std::vector<double> scrollFrames(QScrollArea* area, int step, bool full);

// "<label> median .. ms, 95th .. ms, worst .. ms (target <= 16 ms)" of sorted frame times.
void printFrames(const char* label, const std::vector<double>& sorted);

double median(std::vector<double> values);
// The value at fraction `p` of the sorted values (nearest rank, rounded).
double percentile(std::vector<double> values, double p);
double ms(qint64 ns);

} // namespace Bench
