/*
 * Keeps the files the user has selected, plus a list of marked folder ids, and deletes or restores
 * those files on the server. Changes to the two lists end in notifyListeners(), which tells
 * listeners the new state. A deletion copies the selection, sends its requests together and judges
 * them once after the last reply, because the selection may change meanwhile. Restoring the whole
 * selection instead goes file by file, each request starting after the previous reply.
 */
#include "backend/SelectedImageStorage.h"

#include "backend/QueryStorage.h"
#include "backend/ReplyReadError.h"
#include "backend/ReplyReader.h"
#include "backend/util/Logger.h"
#include "helpers/DeleteRevisionsafeDialog.h"

#include <QPromise>
#include <QWidget>

#include <exception>
#include <memory>
#include <utility>

namespace {

const Logger& log()
{
    static const Logger logger{QStringLiteral("Selection")};
    return logger;
}

// The same files in the same order (by id).
bool sameFiles(const QList<ExaminationFile>& a, const QList<ExaminationFile>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(a.at(i).id == b.at(i).id))
            return false;
    }
    return true;
}

} // namespace

// One confirmed deletion while its replies come in.
struct SelectedImageStorage::Deletion {
    QList<ExaminationFile> files; // the selection when it was confirmed
    QList<GraphQLResult> replies; // one per file, in the same order
    // Replies still outstanding; the one that brings it to zero triggers _judge().
    int pending = 0;
    // Turns null by itself when the widget is destroyed, which is how _judge() notices a closed
    // screen.
    QPointer<QWidget> context;
    WhenDeleted whenDeleted;
    WhenDeletedDetailed whenDeletedDetailed;
};

SelectedImageStorage& SelectedImageStorage::instance()
{
    static SelectedImageStorage* storage = new SelectedImageStorage; // lives as long as the process
    return *storage;
}

// The first file into an empty selection fixes the visibility for the rest: after a visible file,
// hidden ones are ignored, and so are ids already selected. A selection therefore never mixes
// deleted and visible files through this method.
void SelectedImageStorage::add(const ExaminationFile& file)
{
    if (_selected.isEmpty()) {
        log().info(QStringLiteral("Adding data to selection"));
        _selectionVisibility = file.isVisible;
    }
    if (file.isVisible != _selectionVisibility || contains(file.id))
        return;
    _selected.append(file);
    notifyListeners();
}

void SelectedImageStorage::addAll(const QList<ExaminationFile>& files)
{
    if (files.isEmpty())
        return;
    // One entry for the whole call, taken from the first file, so the list is expected to share a
    // folder. The empty check above protects first().
    _folderIds.append(files.first().folderId);
    for (const ExaminationFile& f : files)
        add(f);
    notifyListeners();
}

// Marks a folder without selecting a file: containsFolder() turns true while the selection count
// stays as it was.
void SelectedImageStorage::markFolder(const GraphQLNumber& folderId)
{
    _folderIds.append(folderId);
    notifyListeners();
}

// Changes both lists without a signal, so the caller must run notifyListeners() afterwards. One
// entry of the folder id goes even if the file itself is not selected; callers that are unsure
// check contains() first.
void SelectedImageStorage::_removeQuietly(const ExaminationFile& file)
{
    _folderIds.removeOne(file.folderId);
    _selected.removeIf([&file](const ExaminationFile& s) { return s.id == file.id; });
}

void SelectedImageStorage::remove(const ExaminationFile& file)
{
    _removeQuietly(file);
    notifyListeners();
}

void SelectedImageStorage::removeAll(const QList<ExaminationFile>& files)
{
    if (files.isEmpty())
        return;
    _folderIds.removeOne(files.first().folderId);
    for (const ExaminationFile& f : files)
        remove(f);
    notifyListeners();
}

void SelectedImageStorage::clear()
{
    log().info(QStringLiteral("Clearing selection"));
    // Both lists are emptied before the single notification, so no listener sees files gone but
    // folders still marked.
    _selected.clear();
    _folderIds.clear();
    notifyListeners();
}

bool SelectedImageStorage::contains(const GraphQLNumber& id) const
{
    for (const ExaminationFile& f : _selected) {
        if (f.id == id)
            return true;
    }
    return false;
}

bool SelectedImageStorage::containsFolder(const GraphQLNumber& folderId) const
{
    return _folderIds.contains(folderId);
}

bool SelectedImageStorage::containsOnlyDeletedElements() const
{
    // An empty selection answers false; without this check the loop would find nothing visible and
    // answer true.
    if (_selected.isEmpty())
        return false;
    for (const ExaminationFile& f : _selected) {
        if (f.isVisible)
            return false;
    }
    return true;
}

// _selectionCount is the count last announced. Going from 3 files to 2 emits 2, while a repeated
// call with 2 emits no count; the folder ids are sent each time. The deletion dialog reads this
// count too, so a change to _selected must be followed by this call.
void SelectedImageStorage::notifyListeners()
{
    const int count = static_cast<int>(_selected.size());
    if (count != _selectionCount) {
        _selectionCount = count;
        emit selectionCountChanged(count);
    }
    emit selectedFolderIdsChanged(_folderIds);
}

// 1 gives "Deleting 1 file with revision safety", 3 gives "Deleting 3 Files with revision safety".
QString SelectedImageStorage::deletingLogLine(int count)
{
    return QStringLiteral("Deleting ") + (count == 1 ? QStringLiteral("1 file") : QString::number(count) + QStringLiteral(" Files"))
           + QStringLiteral(" with revision safety");
}

QFuture<QVariant> SelectedImageStorage::deleteRevisionsafeDialog(QWidget* context, WhenDeleted whenDeleted,
                                                                 WhenDeletedDetailed whenDeletedDetailed)
{
    // With nothing selected no dialog opens, and the caller gets a finished future holding an
    // invalid QVariant.
    if (_selectionCount == 0)
        return QtFuture::makeReadyFuture(QVariant());
    // The callback may run after the widget is gone; a raw pointer would then dangle, while this
    // one becomes null.
    QPointer<QWidget> target(context);
    return DeleteRevisionsafeDialog::showConfirmation(
        context, _selectionCount,
        [this, target, whenDeleted = std::move(whenDeleted), whenDeletedDetailed = std::move(whenDeletedDetailed)] {
            // The confirmation may outlive its screen: then the deletion runs
            // and only the selection learns of it.
            deleteRevisionsafe(target, whenDeleted, whenDeletedDetailed);
        });
}

void SelectedImageStorage::deleteRevisionsafe(QWidget* context, WhenDeleted whenDeleted,
                                              WhenDeletedDetailed whenDeletedDetailed)
{
    if (_selected.isEmpty())
        return;
    // Shared by the continuations, so it lives until the last reply has been handled.
    auto deletion = std::make_shared<Deletion>();
    deletion->files = _selected;
    // Sized up front so that each reply can be stored at its file's index, in whatever order the
    // replies arrive.
    deletion->replies.resize(deletion->files.size());
    // Set to the full number before the first request; counting up while sending could let an
    // early reply reach zero and judge too soon.
    deletion->pending = static_cast<int>(deletion->files.size());
    deletion->context = context;
    deletion->whenDeleted = std::move(whenDeleted);
    deletion->whenDeletedDetailed = std::move(whenDeletedDetailed);

    log().info(deletingLogLine(static_cast<int>(deletion->files.size())));
    // Every request goes out now; the outcome is judged after the last reply.
    for (qsizetype i = 0; i < deletion->files.size(); ++i) {
        QueryStorage::instance()
            .send(QueryStorage::deleteFile(deletion->files.at(i).id))
            .then(this, [this, deletion, i](const GraphQLResult& result) {
                deletion->replies[i] = result;
                // The continuations run in this object's thread, so the counter needs no lock.
                // With three files it goes 2, 1, 0, and the third reply judges.
                if (--deletion->pending == 0)
                    _judge(*deletion);
            });
    }
}

// Sorts the files into deleted and failed, then updates the selection, then runs the callbacks,
// and last emits deletionFinished(). Callbacks thus already find the new selection.
void SelectedImageStorage::_judge(Deletion& deletion)
{
    DeletionOutcome outcome;
    QList<ExaminationFile> deletedFiles;
    for (qsizetype i = 0; i < deletion.files.size(); ++i) {
        const ExaminationFile& file = deletion.files.at(i);
        const GraphQLResult& reply = deletion.replies.at(i);
        QString error;
        QString folderName;
        if (!reply.ok()) {
            error = reply.error->message;
        } else if (!reply.data) {
            error = QStringLiteral("deleteFile reply holds no data");
        } else {
            // A file counts as deleted only if the reply names its folder; a malformed reply is
            // treated like a refused one.
            try {
                const QJsonObject entry = ReplyReader::object(*reply.data, QStringLiteral("deleteFile"));
                const QJsonObject folder = ReplyReader::object(entry, QStringLiteral("folder"), QStringLiteral("deleteFile"));
                folderName = ReplyReader::text(folder, QStringLiteral("folderName"), QStringLiteral("deleteFile.folder"));
            } catch (const ReplyReadError& e) {
                error = e.message();
            }
        }
        if (!error.isEmpty()) {
            log().warning(error);
            log().shout(QStringLiteral("Could not set visibility flag to false!"));
            outcome.failedIds.append(file.id);
            continue;
        }
        // Groups ids by folder name: files 4 and 5 from "Knee" end up as one entry "Knee" with
        // both ids, created on first access.
        outcome.deleted[folderName].append(file.id);
        deletedFiles.append(file);
    }

    const int failures = static_cast<int>(outcome.failedIds.size());
    if (failures == 0)
        log().info(QStringLiteral("deleted all selected files with revision safety"));
    else if (!deletedFiles.isEmpty())
        log().info(QStringLiteral("Deleted %1 of %2 selected files with revision safety")
                       .arg(deletedFiles.size())
                       .arg(deletion.files.size()));
    // Clearing everything, folder marks included, is right only if the selection is still exactly
    // what was deleted.
    if (failures == 0 && sameFiles(_selected, deletion.files)) {
        clear();
    } else if (!deletedFiles.isEmpty()) {
        // The server hides these files now: they must not stay selected as
        // if they were still visible. The refused ones stay, and so does
        // whatever was selected while the replies were on their way (another
        // patient's files, say).
        for (const ExaminationFile& f : deletedFiles) {
            // The user may have deselected the file meanwhile; _removeQuietly() would then still
            // take away a folder entry that belongs to something else.
            if (contains(f.id))
                _removeQuietly(f);
        }
        notifyListeners();
    }

    outcome.contextGone = deletion.context.isNull();
    if (outcome.contextGone) {
        log().info(QStringLiteral("The screen of the deletion is closed; no callback runs"));
    } else {
        // Callers' code: it must not end the judging half-way.
        try {
            // If every file failed, neither callback runs; after a partial success both do, the
            // detailed one first.
            if (!deletedFiles.isEmpty()) {
                if (deletion.whenDeletedDetailed)
                    deletion.whenDeletedDetailed(outcome.deleted);
                if (deletion.whenDeleted)
                    deletion.whenDeleted();
            }
        } catch (const std::exception& e) {
            log().shout(QStringLiteral("A callback of the deletion failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            log().shout(QStringLiteral("A callback of the deletion failed"));
        }
        // The context is tested again because a callback may have closed the screen just now.
        if (failures > 0 && deletion.context)
            DeleteRevisionsafeDialog::showCannotDelete(deletion.context, failures);
    }
    // Emitted even when the screen is gone, with contextGone set, so listeners still learn the
    // outcome.
    emit deletionFinished(outcome);
}

QFuture<std::optional<ExaminationFile>> SelectedImageStorage::restore(const ExaminationFile& file)
{
    // The reply arrives after this method has returned, when the caller's reference may no longer
    // be valid, so the log lines use a copy.
    const ExaminationFile asked = file;
    return QueryStorage::instance()
        .send(QueryStorage::restoreFile(file.id))
        .then(this, [asked](const GraphQLResult& result) -> std::optional<ExaminationFile> {
            QString error;
            if (!result.ok()) {
                error = result.error->message;
            } else if (!result.data) {
                error = QStringLiteral("restoreFile reply holds no data");
            } else {
                try {
                    // fromReply() sits inside the try as well, so an entry it rejects with
                    // ReplyReadError ends as an empty optional, like a failed request.
                    return ExaminationFile::fromReply(ReplyReader::object(*result.data, QStringLiteral("restoreFile")));
                } catch (const ReplyReadError& e) {
                    error = e.message();
                }
            }
            log().warning(error);
            log().shout(QStringLiteral("Could not restore the file #") + asked.id.text() + QLatin1Char(' ')
                        + asked.fileName);
            return std::nullopt;
        });
}

namespace {

// restoreAll's walk through the files, one request at a time.
struct RestoreWalk {
    QList<ExaminationFile> files;
    QList<ExaminationFile> restored;
    // Index of the file to request next; equal to the list's size when the walk is done.
    qsizetype next = 0;
    QPromise<QList<ExaminationFile>> promise;
};

} // namespace

// Works on a copy of the selection and resolves to the files that were restored, in selection
// order; failed ones are logged and left out. With two files the step runs at next 0, 1 and 2, and
// the third run finishes. An empty selection finishes in the first run with an empty list.
QFuture<QList<ExaminationFile>> SelectedImageStorage::restoreAll()
{
    auto walk = std::make_shared<RestoreWalk>();
    walk->files = _selected;
    walk->promise.start();
    QFuture<QList<ExaminationFile>> future = walk->promise.future();

    auto step = std::make_shared<std::function<void()>>();
    // The step holds itself only through the pending continuation, so it
    // goes away with the last one.
    *step = [this, walk, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        if (walk->next >= walk->files.size()) {
            // The selection is emptied before the promise finishes, so whoever waits on the future
            // finds it already cleared.
            clear();
            walk->promise.addResult(walk->restored);
            walk->promise.finish();
            return;
        }
        const ExaminationFile file = walk->files.at(walk->next++);
        // Locking succeeds because the caller still holds the step: the local variable on the
        // first run, the previous continuation's self later. A strong capture in the step itself
        // would be a cycle and never be freed.
        std::shared_ptr<std::function<void()>> self = weakStep.lock();
        restore(file).then(this, [walk, self](const std::optional<ExaminationFile>& restored) {
            if (restored)
                walk->restored.append(*restored);
            else
                log().shout(QStringLiteral("Failed to restore all selected files!"));
            (*self)();
        });
    };
    (*step)();
    return future;
}
