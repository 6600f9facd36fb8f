/*
 * Runs one examination upload from the progress dialog to the GDT result, as a chain of timers and
 * future continuations. After a check of share, category and names, the server creates the
 * examination; each record is then written into the TRANSFER folder and announced with addFile,
 * and the confirmed records go into a GDT result. One State holds the run's data, results and stop
 * flag, and the lambdas of the steps keep it alive by shared pointer. The examination id must be
 * known before the first addFile, and the GDT step of an upload waits until every record has an
 * outcome.
 */
#include "backend/export/UploadManager.h"

#include "backend/CategoryStorage.h"
#include "backend/GraphQLNumber.h"
#include "backend/ImageProcessor.h"
#include "backend/QueryStorage.h"
#include "backend/ReplyReadError.h"
#include "backend/ReplyReader.h"
#include "backend/XJVContainer.h"
#include "backend/export/ExportFile.h"
#include "backend/export/ImageFormatter.h"
#include "backend/gdt/ExportGDT.h"
#include "backend/gdt/ResultSet.h"
#include "backend/util/Logger.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/SidebarMoveRule.h"
#include "frontend/pages/examination/PatientBuilder.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/Config.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "helpers/Volumes.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <exception>

namespace {

// A function-local static, so it exists before its first use whatever the order of static
// initialisation. It is returned by reference: setTiming writes through it, and a running upload
// sees new values at its next wait.
UploadManager::Timing& timingStore()
{
    static UploadManager::Timing t;
    return t;
}

const QString kErrorTitle = QStringLiteral("Da ist etwas schief gelaufen!");
const QString kNotCreated = QStringLiteral("Die Untersuchung konnte nicht erstellt werden!");

// One file written into the transfer folder: which file it is, so that only
// this very file is ever removed again.
struct Copy {
    // Set only after the file is complete; while it is false, removeIfOurs leaves the path alone.
    // Device, inode and size then identify the file.
    bool written = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
};

// One record on its way through TRANSFER. A shared pointer to it passes from timer to timer while
// the name is taken and then into the addFile continuations; finishRecord ends the promise, once
// per job.
struct Transfer {
    int index = 0;
    QString path;
    QByteArray content;
    Category category;
    QDeadlineTimer nameDeadline;
    bool waitedForName = false;
    Copy copy;
    QPromise<UploadResult> promise;
};

bool isDashboardShown()
{
    return ContentTransformerModel::currentContent().toString() == SidebarMoveRule::dashboardContent();
}

int requestLimit()
{
    const int t = timingStore().requestTimeoutMs;
    return t > 0 ? t : QueryStorage::instance().defaultTimeout();
}

// Removes the copy only while it is still the file this run wrote.
bool removeIfOurs(const QString& path, const Copy& copy)
{
    if (!copy.written)
        return false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat looks at the link itself, not its target. A link, or a file with another inode that
    // took the name in the meantime, fails the comparison below and stays on disk.
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || st.st_dev != copy.device || st.st_ino != copy.inode || st.st_size != copy.size)
        return false;
    return QFile::remove(path);
}

// Uses lstat, so even a link to a target that no longer exists counts as taken; QFileInfo::exists
// would follow the link and answer no.
bool nameTaken(const QString& path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), &st) == 0;
}

// Moves a file into `folder` under its own name, or a numbered one when that
// is taken; never replaces a file. The new path, or none.
std::optional<QString> moveNoReplace(const QString& from, const QString& folder)
{
    const QFileInfo info(from);
    // Splits at the last dot so that the number goes before the suffix: "page.v2.jpg" gives stem
    // "page.v2" and suffix ".jpg". A name without a suffix is numbered at its end.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    try {
        for (int attempt = 1; attempt <= ExportFile::maxAttempts; ++attempt) {
            const QString target = ExportFile::join(folder, ExportFile::numbered(stem, attempt) + suffix);
            // A false return leads to the next number, up to maxAttempts; an Error is logged and
            // ends the search. In both cases of failure the caller gets none.
            if (ExportFile::renameNoReplace(from, target))
                return target;
        }
    } catch (const ExportFile::Error& e) {
        Logger(QStringLiteral("UploadManager")).shout(QStringLiteral("Cannot move ") + from + QStringLiteral(": ")
                                                      + e.message());
    }
    return std::nullopt;
}

} // namespace

// What the steps of one run share. UploadManager holds it, and so do the lambdas of pending timers
// and continuations, so a run goes on to its end even when the UploadManager is gone.
struct UploadManager::State {
    Logger log{QStringLiteral("UploadManager")};
    QList<ImportItem> data;
    QString examinationTimeStamp;
    std::shared_ptr<UploadMessage> message;
    Patient currentPatient;
    QString examinationName;
    QString examinationComment;
    // When true, transferFile gives selectedCategory to every record; otherwise each record must
    // carry its own. The GDT title uses selectedCategory in both cases.
    bool imagesHaveSameCategory = true;
    std::optional<Category> selectedCategory;

    QPointer<QWidget> context;
    QPointer<AnimatedDialog> progress;
    DialogOptions dialog;
    // The context of every timer and continuation of the run.
    std::unique_ptr<QObject> guard = std::make_unique<QObject>();

    GraphQLNumber folderId;
    // Parallel to data: entry i belongs to record i. finished counts the entries with a final
    // outcome, and afterUpload starts when it reaches the record count.
    QList<UploadResult> results;
    int finished = 0;
    bool stopped = false; // an addFile went unanswered: nothing more is sent
    std::unique_ptr<ImageProcessor<UploadResult>> queue;
    QStringList gdtNotices;

    void setMessage(const QString& text)
    {
        if (message)
            message->setText(text);
    }
};

using StatePtr = std::shared_ptr<UploadManager::State>;

namespace {

// Runs a step and turns any exception into a log entry. Control returns normally afterwards, so a
// caller that has to clean up or finish a promise does so after this call, not inside the work.
template <typename Work>
void guarded(const StatePtr& state, const QString& what, Work work)
{
    try {
        work();
    } catch (const std::exception& e) {
        state->log.shout(what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        state->log.shout(what + QStringLiteral(": unknown error"));
    }
}

// Even with 0 ms the work runs from the event loop, not inside the caller. guarded catches
// exceptions there because they must not pass through Qt's event handling. The timer's lambda
// holds state, which owns the context object, so the context lasts until the timer fires.
void later(const StatePtr& state, int ms, std::function<void()> work)
{
    QTimer::singleShot(std::max(0, ms), state->guard.get(), [state, work = std::move(work)] {
        guarded(state, QStringLiteral("Upload step failed"), work);
    });
}

void closeProgress(const StatePtr& state)
{
    if (state->progress && !state->progress->isClosing())
        state->progress->closeDialog();
    state->progress = nullptr;
}

// The error notice, as high as its wrapped text (a long list of files
// included), at most as high as the window allows.
QFuture<QVariant> showNotice(QWidget* context, const QString& message)
{
    NoticeDialog::Options options;
    const int width = 720;
    const int textWidth = width - 160;
    const QFontMetrics metrics(PelvaneDialog::defaultTextStyle().font);
    // The 100000 leaves the wrapped height practically unlimited. The frame adds 200 to the
    // measured height, within 260 to 700: a text of 40 gives 240 and so 260, one of 300 gives 500,
    // one of 900 gives 700.
    const int textHeight = metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, message).height();
    options.size = QSize(width, std::clamp(textHeight + 200, 260, 700));
    return showAnimatedDialog(
        options.transition,
        [message, options, textHeight](AnimatedDialog& d) -> QWidget* {
            PelvaneDialog* frame = NoticeDialog::build(d, kErrorTitle, message, options);
            for (QLabel* label : frame->findChildren<QLabel*>())
                if (label->text() == message)
                    label->setMinimumHeight(std::min(textHeight + 4, 500));
            return frame;
        },
        context, {.barrierDismissible = options.barrierDismissible, .duration = options.duration});
}

void showError(const StatePtr& state, const QString& message)
{
    showNotice(state->context.data(), message);
}

// ---- GDT step ----------------------------------------------------------

struct FileList {
    QStringList attachments;
    QString pageFolder; // the fresh folder of the merged pages, when there is one
};

void exportAttachment(const StatePtr& state, std::shared_ptr<FileList> list, std::shared_ptr<QList<ImportItem>> records,
                      int i, std::shared_ptr<QPromise<QStringList>> promise);

void mergePages(const StatePtr& state, std::shared_ptr<FileList> list, std::shared_ptr<QPromise<QStringList>> promise)
{
    const Config& config = Config::instance();
    const QString exportFolder = config.gdt_exportfolder;
    state->log.info(QStringLiteral("Waiting for all files to be fully written before Pixoran..."));
    later(state, timingStore().pixoranWaitMs, [state, list, promise, exportFolder] {
        ImageFormatter()
            .callPixoran(list->pageFolder)
            .then(state->guard.get(),
                  [state, list, promise, exportFolder](const std::optional<QString>& merged) {
                      // An exception in here must not skip the lines below, or the page folder
                      // would stay and the GDT step would wait for a list that never comes.
                      guarded(state, QStringLiteral("Cannot take the merged TIFF"), [&] {
                          if (!merged) {
                              state->log.shout(QStringLiteral("Could not call Pixoran on image selection!"));
                              // The moved non-page results stay where they are, unlisted.
                              list->attachments.clear();
                          } else {
                              const QString path = ExportFile::join(list->pageFolder, *merged);
                              if (QFileInfo::exists(path)) {
                                  // The move has to come before the folder is removed, since the
                                  // merged TIFF lies inside it.
                                  if (const auto moved = moveNoReplace(path, exportFolder))
                                      list->attachments.append(*moved);
                              }
                          }
                      });
                      // The folder holds only this run's pages.
                      if (!QDir(list->pageFolder).removeRecursively())
                          state->log.warning(QStringLiteral("Cannot remove the page folder ") + list->pageFolder);
                      promise->addResult(list->attachments);
                      promise->finish();
                  })
            .onCanceled(state->guard.get(), [promise] {
                promise->addResult(QStringList());
                promise->finish();
            });
    });
}

// Handles record i and calls itself with i + 1 from the continuation, so records are formatted one
// at a time and attachments keep their order. A record that fails or is cancelled is left out and
// the chain goes on; past the last one, the list is delivered here or by mergePages.
void exportAttachment(const StatePtr& state, std::shared_ptr<FileList> list, std::shared_ptr<QList<ImportItem>> records,
                      int i, std::shared_ptr<QPromise<QStringList>> promise)
{
    const Config& config = Config::instance();
    const QString format = config.gdt_exportformat;
    const bool multipage = format.toUpper() == QLatin1String("MULTIPAGE-TIFF");
    if (i >= records->size()) {
        if (multipage && !list->pageFolder.isEmpty()) {
            mergePages(state, list, promise);
            return;
        }
        promise->addResult(list->attachments);
        promise->finish();
        return;
    }
    later(state, timingStore().attachmentWaitMs, [state, list, records, i, promise, format, multipage] {
        const ImportItem& record = records->at(i);
        const QString ext = record.extension();
        const bool dicom = ext.toLower() == QLatin1String("dcm");
        const XJVContainer container(0, record.name(), ext, record.content(),
                                     dicom ? std::optional<QByteArray>(record.bytes()) : std::nullopt);
        const QString folder = multipage ? list->pageFolder : Config::instance().gdt_exportfolder;
        const QString exportFolder = Config::instance().gdt_exportfolder;
        ImageFormatter()
            .formatAndExport(container, folder, format.toLower(), false, multipage ? QString() : record.name())
            .then(state->guard.get(),
                  [state, list, records, i, promise, folder, exportFolder, multipage](const XJVContainer& out) {
                      // An output still marked MULTIPAGE-TIFF is a page: it is not listed but
                      // waits in the page folder for mergePages. Other outputs are finished
                      // attachments, and in multipage mode they must leave that folder before the
                      // merge.
                      if (out.extension().toUpper() != QLatin1String("MULTIPAGE-TIFF")) {
                          const QString path = ExportFile::join(folder, out.name() + QLatin1Char('.') + out.extension());
                          if (!multipage) {
                              list->attachments.append(path);
                          } else if (const auto moved = moveNoReplace(path, exportFolder)) {
                              // Not a page: out of the merge's folder at once.
                              list->attachments.append(*moved);
                          }
                      }
                      exportAttachment(state, list, records, i + 1, promise);
                  })
            .onFailed(state->guard.get(),
                      [state, list, records, i, promise] {
                          state->log.shout(QStringLiteral("Cannot export GDT attachment ") + records->at(i).fileName());
                          exportAttachment(state, list, records, i + 1, promise);
                      })
            .onCanceled(state->guard.get(), [state, list, records, i, promise] {
                exportAttachment(state, list, records, i + 1, promise);
            });
    });
}

// An empty list is a valid answer, not a failure: with the dashboard shown, image export switched
// off or no page folder, the GDT step goes on to write its result, just without attachments.
QFuture<QStringList> buildGDTFileList(const StatePtr& state, const QList<ImportItem>& records)
{
    const Config& config = Config::instance();
    if (isDashboardShown())
        return QtFuture::makeReadyFuture(QStringList());
    if (!config.gdt_exportimages) {
        state->log.info(QStringLiteral("Refused image export due to configuration!"));
        return QtFuture::makeReadyFuture(QStringList());
    }
    auto list = std::make_shared<FileList>();
    if (config.gdt_exportformat.toUpper() == QLatin1String("MULTIPAGE-TIFF")) {
        // Pixoran merges every picture of its folder: the pages of this run
        // get a folder of their own.
        QString error;
        list->pageFolder = ExportFile::newPrivateFolder(config.gdt_exportfolder, QStringLiteral("pelvane-pages-"), &error);
        if (list->pageFolder.isEmpty()) {
            state->log.shout(QStringLiteral("Cannot create a page folder in ") + config.gdt_exportfolder
                             + QStringLiteral(" - ") + error);
            return QtFuture::makeReadyFuture(QStringList());
        }
    }
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    QFuture<QStringList> future = promise->future();
    exportAttachment(state, list, std::make_shared<QList<ImportItem>>(records), 0, promise);
    return future;
}

// Polls for the previous result to disappear from the export folder. Existence is tested before
// the deadline, so a file taken at the last moment still counts as gone. then gets false when the
// name is free and true when time ran out with the file still there.
void waitForExportFile(const StatePtr& state, QDeadlineTimer deadline, std::function<void(bool)> then)
{
    const Config& config = Config::instance();
    const QString path = ExportFile::join(config.gdt_exportfolder, config.gdt_exportfile);
    if (!QFileInfo::exists(path)) {
        then(false);
        return;
    }
    if (deadline.hasExpired()) {
        then(true);
        return;
    }
    later(state, timingStore().pollMs, [state, deadline, then] { waitForExportFile(state, deadline, then); });
}

// Two ends of one step, because a caller may want to go on before the result is written:
// afterUpload waits for started, while the Nachimport branch and createSilentGDT use written.
struct GDTStep {
    QFuture<void> started; // the attachments are made, the result is on its way
    QFuture<void> written; // the result is written or refused
};

// Builds the attachments, waits for the previous result to be taken, then writes the new one. Both
// promises finish on failure and cancellation too; they carry no success flag, and problems with
// the write reach the user through gdtNotices and the error dialog.
GDTStep executeGDTExport(const StatePtr& state, bool postImport, const QList<ImportItem>& records)
{
    auto started = std::make_shared<QPromise<void>>();
    auto written = std::make_shared<QPromise<void>>();
    started->start();
    written->start();
    GDTStep step{started->future(), written->future()};

    const Config& config = Config::instance();
    if (config.gdt_exportformat == QLatin1String("Multipage-TIFF"))
        UploadManager::_deleteDeadlockedFiles(config.gdt_exportfolder);
    state->setMessage(QStringLiteral("GDT wird exportiert..."));

    auto finishBoth = [started, written] {
        started->finish();
        written->finish();
    };
    buildGDTFileList(state, records)
        .then(state->guard.get(),
              [state, postImport, started, written](const QStringList& attachments) {
                  const Config& config = Config::instance();
                  const QString category = state->selectedCategory ? state->selectedCategory->name : QString();
                  const QString title = UploadManager::resultTitle(config, postImport, isDashboardShown(), category);
                  const ResultSet set(title,
                                      ResultSet::composeDescription(config.gdt_usingCommentary,
                                                                    state->examinationComment),
                                      {}, attachments);
                  const QString timeText = UploadManager::gdtTimeText(state->examinationTimeStamp);
                  // Finished before the wait, which can last up to exportFileWaitMs: an upload run
                  // may close its dialog meanwhile. Title, description and time text are already
                  // fixed at this point, so later changes to the state do not reach them.
                  started->finish();
                  waitForExportFile(
                      state, QDeadlineTimer(timingStore().exportFileWaitMs),
                      [state, set, timeText, written](bool previousStillThere) {
                          guarded(state, QStringLiteral("Cannot write the GDT result"), [&] {
                              const Config& config = Config::instance();
                              QString error;
                              QStringList omitted;
                              const bool ok = ExportGDT::exportResult(config, state->currentPatient,
                                                                      config.gdt_deviceid, timeText, set, &error,
                                                                      &omitted);
                              QStringList notices;
                              // A failed write brings only its own message; the notice about a
                              // replaced previous result appears only when the new one was
                              // written. Omitted attachments are reported in either case.
                              if (!ok) {
                                  state->log.shout(QStringLiteral("GDT result not written"));
                                  notices.append(error.isEmpty()
                                                     ? QStringLiteral("Das GDT-Ergebnis konnte nicht geschrieben werden.")
                                                     : error);
                              } else if (previousStillThere) {
                                  state->log.warning(QStringLiteral("The previous GDT result was not taken in time "
                                                                    "and has been replaced"));
                                  notices.append(QStringLiteral(
                                      "Das vorherige GDT-Ergebnis wurde vom Praxisverwaltungssystem nicht rechtzeitig "
                                      "abgeholt und durch das neue Ergebnis ersetzt."));
                              }
                              if (!omitted.isEmpty())
                                  notices.append(ExportGDT::omittedAttachmentsNotice(omitted));
                              state->gdtNotices.append(notices);
                              if (!notices.isEmpty())
                                  showError(state, notices.join(QStringLiteral("\n\n")));
                          });
                          written->finish();
                      });
              })
        .onFailed(state->guard.get(), [state, finishBoth] {
            state->log.shout(QStringLiteral("GDT step failed"));
            finishBoth();
        })
        .onCanceled(state->guard.get(), finishBoth);
    return step;
}

// ---- Transfers ---------------------------------------------------------

void finishRecord(const StatePtr& state, const std::shared_ptr<Transfer>& job, UploadResult::Outcome outcome,
                  const QString& reason);
void afterUpload(const StatePtr& state);

// Announces a finished copy to the server. The reply decides about the copy: success or no answer
// leaves it in TRANSFER, an error reply removes it, because the server has then declined to take
// it.
void sendAddFile(const StatePtr& state, const std::shared_ptr<Transfer>& job)
{
    // Another record's addFile may have gone unanswered since this one was queued. No request will
    // name this copy, so it is taken away again.
    if (state->stopped) {
        removeIfOurs(job->path, job->copy);
        finishRecord(state, job, UploadResult::Outcome::NotSent,
                     QStringLiteral("Nicht gesendet, weil der Server auf eine frühere Datei nicht geantwortet hat"));
        return;
    }
    const ImportItem& record = state->data.at(job->index);
    const GraphQLOperation op = QueryStorage::addFile(state->folderId, record.name(), record.extension(),
                                                      job->category.id, state->examinationComment,
                                                      record.importTimestamp(state->examinationTimeStamp));
    const QString transfer = UploadManager::transferFolder();
    QueryStorage::instance()
        .send(op, requestLimit())
        .then(state->guard.get(),
              [state, job, transfer](const GraphQLResult& result) {
                  if (result.ok()) {
                      state->log.info(QStringLiteral("Inserted image successfully"));
                      finishRecord(state, job, UploadResult::Outcome::Uploaded, {});
                      return;
                  }
                  const GraphQLError& error = *result.error;
                  if (error.kind == GraphQLError::Kind::Timeout || error.kind == GraphQLError::Kind::Transport) {
                      // The server may still register it: the copy stays, nothing more is sent.
                      state->stopped = true;
                      state->log.shout(QStringLiteral("Cannot upload ") + transfer + QStringLiteral(": no answer to addFile (")
                                       + error.message + QStringLiteral("); ") + job->path
                                       + QStringLiteral(" stays, no further file is sent"));
                      finishRecord(state, job, UploadResult::Outcome::Unknown,
                                   QStringLiteral("Keine Antwort vom Server"));
                      return;
                  }
                  state->log.warning(QStringLiteral("Error while saving the image in the database"));
                  state->log.shout(error.message);
                  state->log.shout(QStringLiteral("Cannot upload ") + transfer
                                   + QStringLiteral(": Database failed to insert file ") + error.message);
                  removeIfOurs(job->path, job->copy);
                  const QString detail = error.graphqlMessages.isEmpty() ? error.message
                                                                         : error.graphqlMessages.join(QStringLiteral("; "));
                  finishRecord(state, job, UploadResult::Outcome::Failed,
                               QStringLiteral("Der Server hat die Datei nicht übernommen (") + detail
                                   + QLatin1Char(')'));
              })
        .onCanceled(state->guard.get(), [state, job] {
            state->stopped = true;
            finishRecord(state, job, UploadResult::Outcome::Unknown, QStringLiteral("Keine Antwort vom Server"));
        });
}

// Creates the copy in TRANSFER, or comes back every pollMs while another file holds the name. Each
// way out calls finishRecord, hands on to sendAddFile or sets a new timer.
void attemptWrite(const StatePtr& state, const std::shared_ptr<Transfer>& job)
{
    if (state->stopped) {
        finishRecord(state, job, UploadResult::Outcome::NotSent,
                     QStringLiteral("Nicht gesendet, weil der Server auf eine frühere Datei nicht geantwortet hat"));
        return;
    }
    const QString transfer = UploadManager::transferFolder();
    QFile file(job->path);
    // NewOnly makes the open fail when the name exists, so another upload's file is never
    // overwritten or appended to.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        struct stat st {};
        // Taken from the open handle, device and inode are those of the file just created,
        // whatever the path may name later.
        const bool statOk = ::fstat(file.handle(), &st) == 0;
        // write may only fill a buffer, so flush and the error state after close are checked too;
        // a full disk can show up only there.
        const bool wrote = file.write(job->content) == job->content.size() && file.flush();
        file.close();
        if (!statOk || !wrote || file.error() != QFileDevice::NoError) {
            const QString why = file.errorString();
            QFile::remove(job->path); // created just now by this run
            state->log.shout(QStringLiteral("Cannot upload ") + transfer + QStringLiteral(": ") + why);
            finishRecord(state, job, UploadResult::Outcome::Failed,
                         QStringLiteral("Die Datei konnte nicht in den Ordner TRANSFER geschrieben werden (") + why
                             + QLatin1Char(')'));
            return;
        }
        job->copy = {true, st.st_dev, st.st_ino, job->content.size()};
        // Sent only after close, so the server hears of the file when its content is complete.
        sendAddFile(state, job);
        return;
    }
    if (nameTaken(job->path)) {
        // Another upload's file of this name waits for the server to take it.
        if (job->nameDeadline.hasExpired()) {
            state->log.shout(QStringLiteral("Cannot upload ") + transfer + QStringLiteral(": ") + job->path
                             + QStringLiteral(" exists and was not taken in time"));
            finishRecord(state, job, UploadResult::Outcome::Failed,
                         QStringLiteral("Eine Datei gleichen Namens im Ordner TRANSFER wurde vom Server nicht "
                                        "rechtzeitig übernommen"));
            return;
        }
        if (!job->waitedForName) {
            job->waitedForName = true;
            state->log.info(QStringLiteral("Waiting for ") + job->path + QStringLiteral(" to be taken by the server"));
        }
        later(state, timingStore().pollMs, [state, job] { attemptWrite(state, job); });
        return;
    }
    const QString why = file.errorString();
    state->log.shout(QStringLiteral("Cannot upload ") + transfer + QStringLiteral(": ") + why);
    finishRecord(state, job, UploadResult::Outcome::Failed,
                 QStringLiteral("Die Datei konnte nicht in den Ordner TRANSFER geschrieben werden (") + why
                     + QLatin1Char(')'));
}

QFuture<UploadResult> transferFile(const StatePtr& state, int index, const QByteArray& content)
{
    auto job = std::make_shared<Transfer>();
    job->index = index;
    job->content = content;
    job->promise.start();
    QFuture<UploadResult> future = job->promise.future();
    const ImportItem& record = state->data.at(index);
    job->path = UploadManager::transferFolder() + QLatin1Char('/') + record.name() + QLatin1Char('.')
                + record.extension();
    // In the per-record case a missing category, or a value of another type, is found only here;
    // preflight checks just the selected one.
    const std::optional<Category> category =
        state->imagesHaveSameCategory ? state->selectedCategory : record.category();
    if (!category) {
        state->log.shout(QStringLiteral("Cannot upload ") + UploadManager::transferFolder()
                         + QStringLiteral(": the record has no category"));
        finishRecord(state, job, UploadResult::Outcome::Failed, QStringLiteral("Keine gültige Kategorie"));
        return future;
    }
    job->category = *category;
    // How long a taken name is waited for: transferWaitMs when positive, else the request limit.
    // The deadline runs from the start of this job, not from the start of the run.
    const int wait = timingStore().transferWaitMs > 0 ? timingStore().transferWaitMs : requestLimit();
    job->nameDeadline = QDeadlineTimer(wait);
    attemptWrite(state, job);
    return future;
}

// The one place where a record gets its final outcome. It must run exactly once per record: with
// three records the third call brings finished to 3 and starts afterUpload, and a call too few
// would leave the run waiting.
void finishRecord(const StatePtr& state, const std::shared_ptr<Transfer>& job, UploadResult::Outcome outcome,
                  const QString& reason)
{
    UploadResult& r = state->results[job->index];
    r.outcome = outcome;
    r.reason = reason;
    job->promise.addResult(r);
    job->promise.finish();
    if (++state->finished == state->data.size())
        later(state, 0, [state] { afterUpload(state); });
}

// Walks through the records by calling itself from enqueue. Files that need no scaling are queued
// at once; one that does is scaled first and holds up the records behind it, while those before it
// are already in the queue.
void queueRecord(const StatePtr& state, int i)
{
    if (i >= state->data.size())
        return;
    const ImportItem& record = state->data.at(i);
    const QByteArray content = record.content();
    const QString ext = record.extension().toLower();
    auto enqueue = [state, i](const QByteArray& bytes) {
        state->queue->addTask([state, i, bytes] { return transferFile(state, i, bytes); });
        queueRecord(state, i + 1);
    };
    const Config& config = Config::instance();
    if (!UploadManager::needsDownscaling(config, ext, content.size())) {
        enqueue(content);
        return;
    }
    state->setMessage(QLatin1Char('"') + record.name() + QStringLiteral("\" wird herunterskaliert..."));
    state->log.info(QStringLiteral("Image size exceeds ") + QString::number(config.downscale_fromHeight));
    state->log.info(QStringLiteral("Downscaling image to ") + QString::number(config.downscale_toHeight));
    later(state, timingStore().downscaleWaitMs, [state, i, enqueue] {
        const ImportItem& record = state->data.at(i);
        const auto scaled = UploadManager::downscale(record.bytes(), record.extension(),
                                                     Config::instance().downscale_toHeight);
        // A picture that cannot be read or encoded is not lost: its original content is sent
        // instead.
        enqueue(scaled ? *scaled : record.content());
    });
}

// End of an upload run. The content area changes only when nothing is to be reported; otherwise
// the user stays and sees the report. whenDone is called in both cases, guarded because it is the
// caller's code.
void finishRun(const StatePtr& state)
{
    closeProgress(state);
    const QString report = UploadResult::failureReport(state->results);
    if (report.isEmpty()) {
        if (state->dialog.closeWhenDone) {
            if (ContentTransformerModel* model = ContentTransformerModel::of(state->context.data()))
                model->changeContent(new PatientBuilder(state->currentPatient, QString()), state->context.data(), true);
            else
                state->log.warning(QStringLiteral("No content area to show the patient in"));
        }
    } else {
        state->log.warning(QStringLiteral("Upload finished with files not uploaded"));
        showError(state, report);
    }
    if (state->dialog.whenDone)
        guarded(state, QStringLiteral("whenDone failed"), [&] { state->dialog.whenDone(state->results); });
}

// Only confirmed records go on, so the GDT result does not list a file that the server may not
// have. Without any, no GDT result is written and the run ends here.
void afterUpload(const StatePtr& state)
{
    state->log.info(QStringLiteral("All image uploads processed."));
    QList<ImportItem> confirmed;
    for (const UploadResult& r : state->results)
        if (r.uploaded())
            confirmed.append(state->data.at(r.index));
    if (confirmed.isEmpty()) {
        state->log.warning(QStringLiteral("No file was uploaded: no GDT result"));
        finishRun(state);
        return;
    }
    const GDTStep step = executeGDTExport(state, false, confirmed);
    auto onStarted = [state] { finishRun(state); };
    // finishRun follows the started future, so the progress dialog closes once the attachments are
    // made; the wait for the previous result goes on behind it. Cancellation leads to the same
    // end.
    QFuture<void>(step.started).then(state->guard.get(), onStarted).onCanceled(state->guard.get(), onStarted);
}

void uploadImages(const StatePtr& state)
{
    state->setMessage(QStringLiteral("Daten werden hochgeladen..."));
    state->queue = std::make_unique<ImageProcessor<UploadResult>>();
    state->results.clear();
    state->finished = 0;
    state->stopped = false;
    // All entries exist before the first task is queued, because finishRecord writes by index.
    // Failed is only the starting value until then.
    for (int i = 0; i < state->data.size(); ++i)
        state->results.append({i, state->data.at(i).fileName(), UploadResult::Outcome::Failed, {}});
    queueRecord(state, 0);
}

struct Problem {
    QString german;
    QString english;
};

// The first problem found is the answer, in this order: share, TRANSFER inside it, category, then
// each record. An upload runs these checks before it creates the examination, so a refusal leaves
// no empty examination on the server.
std::optional<Problem> preflight(const UploadManager::State& state)
{
    if (!QFileInfo(Volumes::share()).isDir())
        return Problem{QStringLiteral("Der Netzwerkshare Pelvane3 ist nicht verbunden."),
                       QStringLiteral("The share ") + Volumes::share() + QStringLiteral(" is not mounted")};
    const QFileInfo transfer(UploadManager::transferFolder());
    if (!transfer.isDir() || !transfer.isWritable())
        return Problem{QStringLiteral("Der Ordner TRANSFER auf dem Netzwerkshare Pelvane3 fehlt oder ist nicht "
                                      "beschreibbar."),
                       QStringLiteral("The transfer folder ") + transfer.filePath()
                           + QStringLiteral(" is missing or not writable")};
    if (!state.selectedCategory || CategoryStorage::instance().isEmpty())
        return Problem{CategoryStorage::noCategoriesMessage(), QStringLiteral("No categories")};
    // One to ten ASCII letters or digits: "jpg" and "tiff" pass, an empty extension or "tar.gz"
    // does not.
    static const QRegularExpression extensionRule(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    for (const ImportItem& record : state.data) {
        const QString name = record.name();
        // The name becomes part of a path in transferFile, and a separator would lead into another
        // folder.
        if (!ExportFile::isSafeName(name) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            return Problem{QStringLiteral("Der Name \"") + ExportFile::describe(name)
                               + QStringLiteral("\" kann nicht als Dateiname verwendet werden."),
                           QStringLiteral("Refused record name ") + ExportFile::describe(name)};
        if (!extensionRule.match(record.extension()).hasMatch())
            return Problem{QStringLiteral("Die Dateiendung \"") + ExportFile::describe(record.extension())
                               + QStringLiteral("\" der Datei \"") + name + QStringLiteral("\" wird nicht unterstützt."),
                           QStringLiteral("Refused extension ") + ExportFile::describe(record.extension())};
    }
    return std::nullopt;
}

// First step after the dialog is up. Three ways lead on: an empty list ends in an error, a
// Nachimport makes only the GDT result, and the rest creates the examination and then uploads.
void executeUploadProcess(const StatePtr& state)
{
    if (state->data.isEmpty()) {
        closeProgress(state);
        showError(state, QStringLiteral("Keine Dateien wurden spezifiziert"));
        return;
    }
    if (state->dialog.isNachimport) {
        const GDTStep step = executeGDTExport(state, true, state->data);
        auto close = [state] { closeProgress(state); };
        QFuture<void>(step.written).then(state->guard.get(), close).onCanceled(state->guard.get(), close);
        return;
    }
    if (const auto problem = preflight(*state)) {
        state->log.warning(QStringLiteral("Upload refused: ") + problem->english);
        closeProgress(state);
        showError(state, problem->german);
        return;
    }
    state->setMessage(QStringLiteral("Untersuchung wird erstellt..."));
    const GraphQLOperation op = QueryStorage::addExamination(
        state->examinationName, GraphQLNumber(state->currentPatient.id), state->examinationTimeStamp);
    // Takes reply, error and cancellation alike; none stands for a cancelled request. The id stays
    // invalid unless the reply holds a readable one, so the single test below covers all these
    // failures.
    auto created = [state](const std::optional<GraphQLResult>& result) {
        GraphQLNumber id;
        if (!result || !result->ok()) {
            state->log.shout(QStringLiteral("Failed to create examination: ")
                             + (result && result->error ? result->error->message : QStringLiteral("cancelled")));
        } else {
            try {
                id = ReplyReader::id(result->data->value(QStringLiteral("addFolder")).toObject(), QStringLiteral("id"));
            } catch (const ReplyReadError& e) {
                state->log.shout(QStringLiteral("Failed to create examination: ") + QString::fromUtf8(e.what()));
            }
        }
        if (!id.isValid() || id == GraphQLNumber(0)) {
            closeProgress(state);
            showError(state, kNotCreated);
            return;
        }
        // Must precede uploadImages: each addFile names this folder.
        state->folderId = id;
        uploadImages(state);
    };
    QueryStorage::instance()
        .send(op, requestLimit())
        .then(state->guard.get(), [created](const GraphQLResult& r) { created(r); })
        .onCanceled(state->guard.get(), [created] { created(std::nullopt); });
}

} // namespace

// ---- UploadManager -------------------------------------------------------

UploadManager::Timing UploadManager::timing()
{
    return timingStore();
}

void UploadManager::setTiming(const Timing& timing)
{
    timingStore() = timing;
}

// Brings the options into their working form: never a null message, a cleaned examination name,
// and a category where one can be found. Cleaning here means that examinationName already returns
// the name sent to the server.
UploadManager::UploadManager(QList<ImportItem> records, QString examinationTimeStamp,
                             std::shared_ptr<UploadMessage> message, Patient patient, Options options)
    : _state(std::make_shared<State>())
{
    _state->data = std::move(records);
    _state->examinationTimeStamp = std::move(examinationTimeStamp);
    _state->message = message ? std::move(message) : std::make_shared<UploadMessage>();
    _state->currentPatient = std::move(patient);
    _state->examinationName = archiveSafeNaming(options.name);
    _state->examinationComment = options.comment;
    _state->imagesHaveSameCategory = options.sameCategory;
    // The chosen category counts only when it applies to all pictures. Otherwise the first known
    // category is the default; with no categories at all it stays unset, and preflight refuses the
    // upload.
    if (options.sameCategory && options.category) {
        _state->selectedCategory = options.category;
    } else {
        const QList<Category> categories = CategoryStorage::categoriesList();
        if (!categories.isEmpty())
            _state->selectedCategory = categories.first();
    }
}

const QString& UploadManager::examinationName() const
{
    return _state->examinationName;
}

const std::optional<Category>& UploadManager::selectedCategory() const
{
    return _state->selectedCategory;
}

void UploadManager::setSelectedCategory(const Category& category)
{
    _state->selectedCategory = category;
}

QStringList UploadManager::gdtNotices() const
{
    return _state->gdtNotices;
}

std::optional<QString> UploadManager::preflightProblem() const
{
    if (const auto p = preflight(*_state))
        return p->german;
    return std::nullopt;
}

QString UploadManager::transferFolder()
{
    return Volumes::share() + QStringLiteral("/TRANSFER");
}

// Entry point of a run. It returns as soon as the dialog is opened; the work starts from a timer
// and reports through the dialog, the notices and whenDone. The context must be visible now and
// again when the timer fires.
void UploadManager::uploadDialog(QWidget* context, DialogOptions options)
{
    StatePtr state = _state;
    if (!context || !context->isVisible()) {
        state->log.warning(QStringLiteral("Upload not started: its screen is not shown"));
        return;
    }
    state->context = context;
    state->dialog = std::move(options);
    std::shared_ptr<UploadMessage> message = state->message;
    state->progress = AnimatedDialog::open(
        DialogTransitionType::sizeFade,
        [message](AnimatedDialog& d) -> QWidget* {
            auto* frame = new PelvaneDialog(d, QStringLiteral("Untersuchungsdaten werden verarbeitet"), QSize(600, 260));
            // Heading 3 in Varela, bold; white like every title on the frame's dark band
            // (the primary colour would not read there).
            frame->setTitleStyle(Config::h3(QStringLiteral("Varela"), Qt::white, QFont::Bold));
            // Together with barrierDismissible = false this takes away the usual ways to dismiss
            // the dialog while the run is active; closeProgress ends it.
            frame->closeButton()->hide();
            frame->addStretch();
            frame->addWidget(new PelvaneLoadingIndicator(nullptr, 75), 0, Qt::AlignHCenter);
            QLabel* label = frame->addText(message->text(), Config::p(QStringLiteral("Varela"), Qt::black, QFont::Bold));
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignHCenter);
            QObject::connect(message.get(), &UploadMessage::textChanged, label, &QLabel::setText);
            frame->addStretch();
            return frame;
        },
        context, {.barrierDismissible = false, .duration = 325});
    later(state, timingStore().startDelayMs, [state] {
        // The user may have left the screen during the delay; nothing has been sent yet, so the
        // run can still stop without a trace.
        if (!state->context || !state->context->isVisible()) {
            state->log.warning(QStringLiteral("Upload not started: its screen was closed"));
            closeProgress(state);
            return;
        }
        executeUploadProcess(state);
    });
}

void UploadManager::exportGDT(QWidget* context)
{
    uploadDialog(context, {.closeWhenDone = true, .isNachimport = true, .whenDone = {}});
}

// Runs the GDT step alone, for all records and without a progress dialog. The future ends after a
// failed write as well, so its end is no proof of success; gdtNotices holds the notices about the
// write.
QFuture<void> UploadManager::createSilentGDT()
{
    return executeGDTExport(_state, false, _state->data).written;
}

QFuture<QVariant> UploadManager::cannotUploadDialog(QWidget* context, const QString& message)
{
    if (message == kNotCreated)
        AnimatedDialog::closeTopmost();
    return showNotice(context, message);
}

// Replaces control and forbidden characters by underscores, cuts spaces and dots from the end,
// then trims: " a/b:c. " becomes "a_b_c". A text of which nothing is left, such as "...", gets the
// time-based fallback.
QString UploadManager::archiveSafeNaming(const QString& text, const QDateTime& now)
{
    // ISO-8601 local time without colons, which no folder name on the share may hold.
    const QString fallback =
        QStringLiteral("folder_") + now.toString(Qt::ISODateWithMs).replace(QLatin1Char(':'), QLatin1Char('-'));
    if (text.isEmpty())
        return fallback;
    QString out;
    out.reserve(text.size());
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (const QChar c : text)
        out.append(c.unicode() < 32 || forbidden.contains(c) ? QChar(u'_') : c);
    qsizetype end = out.size();
    while (end > 0 && (out.at(end - 1) == QLatin1Char(' ') || out.at(end - 1) == QLatin1Char('.')))
        --end;
    out = out.left(end).trimmed();
    // Device names that Windows reserves: con, prn, aux, nul, com1 to com9 and lpt1 to lpt9. The
    // comparison ignores case, so "CON" becomes "CON_".
    static const QStringList reserved = [] {
        QStringList r{QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"), QStringLiteral("nul")};
        for (int i = 1; i <= 9; ++i) {
            r.append(QStringLiteral("com%1").arg(i));
            r.append(QStringLiteral("lpt%1").arg(i));
        }
        return r;
    }();
    if (reserved.contains(out.toLower()))
        out.append(QLatin1Char('_'));
    return out.isEmpty() ? fallback : out;
}

// Limits in bytes of the encoded file, not in pixels; an unlisted height gets 5000000.
// needsDownscaling uses a strict comparison: with 1440, a file of 4000000 bytes is sent as it is
// and one of 4000001 is scaled.
qint64 UploadManager::downscaleThreshold(int fromHeight)
{
    switch (fromHeight) {
    case 2160:
        return 8000000;
    case 1440:
        return 4000000;
    case 1080:
        return 2000000;
    default:
        return 5000000;
    }
}

bool UploadManager::needsDownscaling(const Config& config, const QString& extension, qint64 size)
{
    const QString ext = extension.toLower();
    if (!config.using_downscaling)
        return false;
    // downscale reads a single picture through QImageReader, so a video, a DICOM file or the
    // further pages of a TIFF would not survive it.
    if (ext == QLatin1String("dcm") || ext == QLatin1String("mp4") || ext == QLatin1String("tiff"))
        return false;
    return size > downscaleThreshold(config.downscale_fromHeight);
}

std::optional<QImage> UploadManager::downscaledImage(const QByteArray& bytes, int toHeight)
{
    if (toHeight <= 0)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    // Orientation must be applied before measuring: a picture stored as 4000 x 3000 but marked as
    // rotated by 90 degrees counts as 3000 x 4000 and becomes 810 wide at height 1080.
    reader.setAutoTransform(true); // EXIF orientation onto the pixels
    const QImage picture = reader.read();
    if (picture.isNull() || picture.height() <= 0)
        return std::nullopt;
    // The width follows from the aspect ratio: 4000 x 3000 at height 1080 gives 4000 * 1080 / 3000
    // = 1440. A very narrow picture such as 1 x 5000 would round to 0 and is kept at 1, since a
    // width of 0 would give no picture.
    const int width = std::max(1, qRound(double(picture.width()) * toHeight / picture.height()));
    return picture.scaled(width, toHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Gives none when the bytes cannot be read as a picture; queueRecord then falls back to the
// record's original content. The extension is handed to the encoder, as the file keeps its name in
// TRANSFER.
std::optional<QByteArray> UploadManager::downscale(const QByteArray& bytes, const QString& extension, int toHeight)
{
    const std::optional<QImage> picture = downscaledImage(bytes, toHeight);
    if (!picture)
        return std::nullopt;
    return ImageFormatter().encode(*picture, extension);
}

QString UploadManager::resultTitle(const Config& config, bool postImport, bool dashboardShown,
                                   const QString& categoryName)
{
    const QString record = postImport ? config.gdt_record_export
                                      : (dashboardShown ? config.gdt_record_silent : config.gdt_record);
    return ResultSet::composeTitle(record, config.gdt_usingCategory, categoryName);
}

// Strips the separators and appends seconds: "01.02.2003 04:05" becomes "01022003-040500". The two
// zeros are added to any input, so the text must end in minutes.
QString UploadManager::gdtTimeText(const QString& examinationTimeStamp)
{
    QString t = examinationTimeStamp;
    t.remove(QLatin1Char('.'));
    t.replace(QLatin1Char(' '), QLatin1Char('-'));
    t.remove(QLatin1Char(':'));
    return t + QStringLiteral("00");
}

// Deletes page pictures from the export folder before a new multipage run. Only regular files
// named like "0001-00001.jpg", four digits, a hyphen and five digits, are touched; links, folders
// and other names stay. A file that cannot be deleted is logged and the loop goes on.
void UploadManager::_deleteDeadlockedFiles(const QString& folder)
{
    const Logger log(QStringLiteral("UploadManager"));
    const QDir dir(folder);
    if (!dir.exists()) {
        log.warning(QStringLiteral("Directory does not exist: ") + folder);
        return;
    }
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    if (entries.isEmpty())
        return;
    log.fine(QStringLiteral("Check & delete all deadlocked files from ") + folder);
    static const QRegularExpression page(QStringLiteral("^\\d{4}-\\d{5}\\.jpg$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !page.match(entry.fileName()).hasMatch())
            continue;
        QFile file(entry.filePath());
        if (file.remove())
            log.fine(QStringLiteral("Deleting dead file ") + entry.fileName());
        else
            log.shout(QStringLiteral("Failed to delete file: ") + entry.fileName() + QStringLiteral(" -> ")
                      + file.errorString());
    }
}
