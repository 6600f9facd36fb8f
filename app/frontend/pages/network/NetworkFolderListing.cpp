#include "frontend/pages/network/NetworkFolderListing.h"

#include "frontend/pages/network/NFFilesStorageModel.h"
#include "frontend/pages/network/NetworkFolderRules.h"
#include "helpers/MacPathMapper.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace {

struct Walk {
    QPointer<NFFilesStorageModel> model;
    QString folder;
    bool topLevel = true;
    QFileInfoList entries;
    int next = 0;
    int underWay = 0;     // entries whose records are still being made
    bool stepQueued = false;
    bool done = false;
    Logger log{QString()};
    QPromise<NetworkFolderListing::Result> promise;
};

// Entries whose records are made at the same time: enough to keep the
// loader's batches full, few enough that a share that drops ends the walk
// soon. The model keeps the records in listing order.
constexpr int InFlight = 20;

void finish(const std::shared_ptr<Walk>& walk, NetworkFolderListing::Problem problem)
{
    if (walk->done)
        return;
    walk->done = true;
    walk->promise.addResult(NetworkFolderListing::Result{problem, walk->folder});
    walk->promise.finish();
}

void step(const std::shared_ptr<Walk>& walk);

// The next entries come from a timer, not straight from a record's
// continuation: a chain of posted events would starve timers and painting
// (progress bar, the page's frame-paced rebuild) until the whole folder is
// read.
void queueStep(const std::shared_ptr<Walk>& walk)
{
    if (walk->stepQueued || walk->done || !walk->model)
        return;
    walk->stepQueued = true;
    QTimer::singleShot(0, walk->model.data(), [walk] {
        walk->stepQueued = false;
        step(walk);
    });
}

void step(const std::shared_ptr<Walk>& walk)
{
    while (!walk->done) {
        if (!walk->model) {
            finish(walk, NetworkFolderListing::Problem::None);
            return;
        }
        if (walk->next >= walk->entries.size()) {
            if (walk->underWay == 0)
                finish(walk, NetworkFolderListing::Problem::None);
            return;
        }
        if (walk->underWay >= InFlight)
            return;
        // The folder may go away while it is listed (a share that drops).
        if (!QFileInfo(walk->folder).isDir()) {
            finish(walk, NetworkFolderListing::Problem::Unreachable);
            return;
        }
        const QFileInfo entry = walk->entries.at(walk->next++);
        if (entry.filePath().endsWith(QLatin1String(".db"))) {
            if (walk->topLevel)
                walk->log.info(QStringLiteral("Excluded .db file on networksearch"));
            continue;
        }
        if (!walk->topLevel && entry.isDir() && !entry.isSymLink())
            continue;
        QFuture<void> added = walk->topLevel
            ? walk->model->addRemoteFileOrFolder(entry, walk->folder)
            : walk->model->addRemoteFileOrFolder(entry, walk->folder, walk->folder);
        if (added.isFinished())
            continue;
        ++walk->underWay;
        added.then(walk->model.data(), [walk] {
                 --walk->underWay;
                 queueStep(walk);
             })
            .onCanceled([walk] { finish(walk, NetworkFolderListing::Problem::None); });
    }
}

QFuture<NetworkFolderListing::Result> ready(NetworkFolderListing::Problem problem, const QString& folder = {})
{
    return QtFuture::makeReadyFuture(NetworkFolderListing::Result{problem, folder});
}

} // namespace

QFuture<NetworkFolderListing::Result> NetworkFolderListing::_list(NFFilesStorageModel* model, const QString& folder,
                                                                  bool topLevel, const Logger& log)
{
    auto walk = std::make_shared<Walk>();
    walk->model = model;
    walk->folder = folder;
    walk->topLevel = topLevel;
    walk->log = log;
    walk->entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                               QDir::Unsorted);
    walk->promise.start();
    QFuture<Result> future = walk->promise.future();
    // The first entries too come from the event loop: the caller has set up
    // what it needs (its loader among them) before any record is made.
    queueStep(walk);
    return future;
}

QFuture<NetworkFolderListing::Result> NetworkFolderListing::fetchFolder(NFFilesStorageModel* model, const QString& link,
                                                                       const Logger& log)
{
    model->reset();
    if (!NetworkFolderRules::isSafeLink(link)) {
        log.warning(QStringLiteral("Refusing the network folder link ") + link);
        return ready(Problem::Unmapped);
    }
    QPointer<NFFilesStorageModel> guard(model);
    return MacPathMapper::uncToMac(link)
        .then(model,
              [guard, log](const std::optional<QString>& mapped) -> QFuture<Result> {
                  if (!guard)
                      return ready(Problem::None);
                  if (!mapped)
                      return ready(Problem::Unmapped);
                  if (!QFileInfo(*mapped).isDir())
                      return ready(Problem::Unreachable, *mapped);
                  return _list(guard.data(), *mapped, true, log);
              })
        .unwrap();
}

QFuture<NetworkFolderListing::Result> NetworkFolderListing::loadSubfolder(NFFilesStorageModel* model,
                                                                         const QString& subfolder,
                                                                         const QString& mappedFolder)
{
    model->clearSubfolder();
    if (!QFileInfo(subfolder).isDir())
        return ready(Problem::Unreachable, subfolder);
    if (!NetworkFolderRules::isSafeLink(subfolder) || !NetworkFolderRules::isDirectSubfolder(mappedFolder, subfolder))
        return ready(Problem::Unreachable, subfolder);
    return _list(model, subfolder, false, Logger(QString()));
}
