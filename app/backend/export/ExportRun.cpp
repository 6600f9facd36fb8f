/*
 * Carries out one export, from loading the files to completing the future. A Run handles the files
 * strictly one after another: next waits on a timer, load fetches the bytes, loaded has them
 * formatted and written, append records the result, and next goes on with the following index.
 * After the last file, pack builds the ZIP or merge the multipage TIFF, whose pages lie in a
 * private folder until then. Errors travel to the caller in ExportOutcome, which finish hands
 * over, instead of failing the future.
 */
#include "backend/export/ExportRun.h"

#include "backend/CancellationToken.h"
#include "backend/ImageLoader.h"
#include "backend/XJVContainer.h"
#include "backend/export/ExportChoices.h"
#include "backend/export/ExportFile.h"
#include "backend/export/ImageFormatter.h"
#include "backend/util/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QTimer>

#include <exception>
#include <memory>

namespace {

// A continuation that takes the future itself also runs when the future failed. The callback then
// calls result(), which throws the stored exception, so success and failure are handled in one
// place.
template <typename T, typename F>
void whenFinished(QFuture<T> future, F callback)
{
    future.then([callback = std::move(callback)](QFuture<T> done) mutable { callback(done); });
}

// Rethrowing is the way to get at the type behind an exception_ptr. ExportFile::Error has to come
// first because it is a std::exception too.
QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExportFile::Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Pages of a multipage TIFF are JPEG files.
QString fileExtensionOf(const XJVContainer& written)
{
    return written.extension() == QLatin1String("multipage-tiff") ? QStringLiteral("jpg") : written.extension();
}

QString fileNameOf(const XJVContainer& written)
{
    return written.name() + QLatin1Char('.') + fileExtensionOf(written);
}

// In a multipage run a file can also be written in another form, as by retryAsStored; the
// extension tells the pages from those.
bool isPage(const XJVContainer& written)
{
    return written.extension() == QLatin1String("multipage-tiff");
}

// A file as the user knows it, for messages.
QString shown(const ExaminationFile& file)
{
    const QString name = file.extension.isEmpty() ? file.fileName : file.fileName + QLatin1Char('.') + file.extension;
    return ExportFile::describe(name);
}

QString quoted(const QString& text)
{
    return QStringLiteral("\u201E") + text + QStringLiteral("\u201C");
}

} // namespace

// The callbacks for timers and futures each hold a shared pointer to the Run, so it lives as long
// as a step is pending and needs no owner.
struct ExportRun::Run : std::enable_shared_from_this<Run> {
    ExportRequest request;
    Options options;
    Logger log{QStringLiteral("ExportManager")};
    QPromise<ExportOutcome> promise;
    ExportOutcome outcome;
    // What was written for each file, in the order of the request; finishFiles and pack work from
    // it.
    QList<XJVContainer> results;
    QStringList pages; // file names inside pageFolder
    QString target;    // where the files are written
    QString pageFolder;
    bool multipage = false;
    bool finished = false;
    int index = 0;

    ImageLoader& loader() { return options.loader ? *options.loader : ImageLoader::instance(); }
    // Valid just while index is below the number of files. The index moves on after a file is
    // done, so messages on the way still name the right one.
    const ExaminationFile& file() const { return request.files.at(index); }

    void begin()
    {
        // ZIP wins over the format: with ZIP on, no page folder is made even if the multipage
        // format is still chosen.
        multipage = !request.zip && ExportChoices::isMultipage(request.format);
        target = request.folder;
        if (multipage) {
            // The page folder is made inside the export folder, so that has to exist first. Lying
            // there, the pages can later be moved by a rename, which does not work across file
            // systems.
            if (!QDir(request.folder).exists() && !QDir().mkpath(request.folder)) {
                log.shout(QStringLiteral("Cannot create the folder ") + request.folder);
                end(folderError());
                return;
            }
            QString error;
            pageFolder = ExportFile::newPrivateFolder(request.folder, pageFolderPrefix(), &error);
            if (pageFolder.isEmpty()) {
                log.shout(QStringLiteral("Cannot create a folder for the pages in ") + request.folder + QStringLiteral(" - ")
                          + error);
                end(folderError());
                return;
            }
            target = pageFolder;
        }
        next();
    }

    void next()
    {
        if (index >= request.files.size()) {
            finishFiles();
            return;
        }
        auto self = shared_from_this();
        // Starting each file from the event loop gives the interface time to react and keeps the
        // calls from nesting deeper with each file.
        QTimer::singleShot(options.beforeEachFileMs, [self] { self->load(); });
    }

    void load()
    {
        auto self = shared_from_this();
        QFuture<XJVContainer> loading;
        // Loading can fail in two ways, by an exception here or through the future; both lead to
        // loadFailed.
        try {
            loading = loader().getImageBytesFromFileId(file().id, CancellationToken());
        } catch (...) {
            loadFailed(std::current_exception());
            return;
        }
        whenFinished(loading, [self](QFuture<XJVContainer> done) {
            XJVContainer container;
            try {
                container = done.result();
            } catch (...) {
                self->loadFailed(std::current_exception());
                return;
            }
            self->loaded(container);
        });
    }

    // An exception while loading ends the whole export, whereas a placeholder in loaded costs just
    // the one file.
    void loadFailed(const std::exception_ptr& error)
    {
        log.shout(QStringLiteral("Could not load ") + shown(file()) + QStringLiteral(" - ") + errorText(error));
        end(QStringLiteral("Die Datei %1 konnte nicht vom Server gelesen werden. Der Export wurde abgebrochen.")
                .arg(quoted(shown(file()))));
    }

    void loaded(const XJVContainer& container)
    {
        if (container.isPlaceholder()) {
            // Its placeholder picture would stand in the folder under the
            // patient's file name as if it were the image.
            log.warning(QStringLiteral("Leaving out ") + shown(file()) + QStringLiteral(": it could not be loaded"));
            outcome.leftOut << shown(file());
            ++index;
            next();
            return;
        }
        const QString format = ExportChoices::effectiveFormat(request.format, request.zip);
        const QString name = ExportChoices::exportName(format, file().fileName);
        auto self = shared_from_this();
        whenFinished(ImageFormatter().formatAndExport(container, target, format, request.zip, name),
                     [self, container](QFuture<XJVContainer> done) {
                         try {
                             // result() throws when formatting failed; then index stays where it
                             // is, and retryAsStored works on the same file.
                             self->append(done.result());
                         } catch (...) {
                             self->log.shout(QStringLiteral("Failed to format ") + ExportFile::describe(container.name())
                                             + QStringLiteral(" from ") + ExportFile::describe(container.extension())
                                             + QStringLiteral(" to ") + self->request.format + QStringLiteral("  - ")
                                             + errorText(std::current_exception()));
                             self->retryAsStored(container);
                             return;
                         }
                         ++self->index;
                         self->next();
                     });
    }

    // Second attempt from the same loaded container, now in the default format and without the
    // name made for the wanted one. If this fails too, the run ends.
    void retryAsStored(const XJVContainer& container)
    {
        auto self = shared_from_this();
        whenFinished(ImageFormatter().formatAndExport(container, target, ExportChoices::defaultFormat(), request.zip),
                     [self](QFuture<XJVContainer> done) {
                         try {
                             self->append(done.result());
                         } catch (...) {
                             const QString why = errorText(std::current_exception());
                             self->log.shout(QStringLiteral("Could not export ") + shown(self->file())
                                             + QStringLiteral(" as stored either - ") + why);
                             self->end(self->writeError(shown(self->file())));
                             return;
                         }
                         ++self->index;
                         self->next();
                     });
    }

    void append(const XJVContainer& written)
    {
        results << written;
        // Paths are noted in outcome.written at once just for plain exports. ZIP and multipage
        // runs learn their final paths later, in pack, merged or end.
        if (request.zip)
            return;
        if (multipage) {
            if (isPage(written))
                pages << fileNameOf(written);
            return;
        }
        outcome.written << ExportFile::join(request.folder, fileNameOf(written));
    }

    void finishFiles()
    {
        // If each file was left out, results is empty: there is no archive and no merge, at most
        // an empty page folder to remove.
        if (request.zip && !results.isEmpty()) {
            pack();
            return;
        }
        if (multipage && !results.isEmpty()) {
            merge();
            return;
        }
        removePageFolder();
        finish();
    }

    void pack()
    {
        std::optional<QString> password;
        if (request.password && !request.password->isEmpty())
            password = request.password;
        auto self = shared_from_this();
        whenFinished(ImageFormatter().exportZip(results, request.folder, password), [self](QFuture<QString> done) {
            QString written;
            try {
                written = done.result();
            } catch (...) {
                self->log.shout(QStringLiteral("Could not write the archive into ") + self->request.folder
                                + QStringLiteral(" - ") + errorText(std::current_exception()));
                self->end(QStringLiteral("Das ZIP-Archiv konnte im Ordner %1 nicht gespeichert werden. Der Export "
                                         "wurde abgebrochen.")
                              .arg(quoted(ExportFile::describe(self->request.folder))));
                return;
            }
            self->outcome.written << written;
            self->finish();
        });
    }

    void merge()
    {
        auto self = shared_from_this();
        QFuture<std::optional<QString>> merging;
        try {
            merging = ImageFormatter().callPixoran(pageFolder);
        } catch (...) {
            // A merger that throws at once is turned into a finished future without a name, so
            // merged handles it like any failed merge and the pages are kept.
            merging = QtFuture::makeReadyFuture(std::optional<QString>());
        }
        whenFinished(merging, [self](QFuture<std::optional<QString>> done) {
            std::optional<QString> name;
            try {
                name = done.result();
            } catch (...) {
                self->log.shout(QStringLiteral("Something went wrong during Pixoran - ")
                                + errorText(std::current_exception()));
            }
            self->merged(name);
        });
    }

    void merged(const std::optional<QString>& name)
    {
        const QDir pagesDir(pageFolder);
        // A reported name is not enough; the merge counts as done when the file really lies in the
        // page folder, because the pages are deleted after that.
        const bool ok = name && !name->isEmpty() && QFileInfo(pagesDir.filePath(*name)).isFile();
        QString current;
        try {
            if (ok) {
                current = *name;
                // Moved out before the pages are deleted: if the move throws, they are still there
                // and end brings them into the export folder.
                const QString path = moveOut(*name);
                outcome.mergedFile = path;
                outcome.written << path;
                // Merged: the pages were only the merger's input.
                for (const QString& page : pages)
                    QFile::remove(pagesDir.filePath(page));
            } else {
                outcome.mergeFailed = true;
                log.shout(QStringLiteral("The pages of ") + request.folder
                          + QStringLiteral(" could not be merged; they are kept as single pictures"));
            }
            // Everything else (the files that are no page, or the pages of a
            // failed merge) joins the export folder.
            for (const QString& left : pagesDir.entryList(QDir::Files, QDir::Name)) {
                current = left;
                outcome.written << moveOut(left);
            }
        } catch (...) {
            log.shout(QStringLiteral("Could not move ") + ExportFile::describe(current) + QStringLiteral(" into ")
                      + request.folder + QStringLiteral(" - ") + errorText(std::current_exception()));
            end(writeError(ExportFile::describe(current)));
            return;
        }
        removePageFolder();
        finish();
    }

    // Moves a file of the page folder into the export folder under its name,
    // or "name (2)" ... when that is taken; the path it now has.
    QString moveOut(const QString& fileName)
    {
        const QFileInfo info(fileName);
        // Splits at the last dot, so scan.v2.jpg becomes scan.v2 and .jpg, and a taken name turns
        // into scan.v2 (2).jpg. A name without a suffix is numbered at its end.
        const QString stem = info.suffix().isEmpty() ? fileName : info.completeBaseName();
        const QString dotSuffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        const QString from = QDir(pageFolder).filePath(fileName);
        for (int attempt = 1; attempt <= ExportFile::maxAttempts; ++attempt) {
            const QString to = ExportFile::join(request.folder, ExportFile::numbered(stem, attempt) + dotSuffix);
            // False means the name is taken and the next number is tried; other failures leave as
            // an exception.
            if (ExportFile::renameNoReplace(from, to))
                return to;
        }
        throw ExportFile::Error(QStringLiteral("No free name for ") + ExportFile::describe(fileName));
    }

    // Ends the run early; what is already written stays, and the pages
    // written so far move out of their hidden folder.
    void end(const QString& error)
    {
        outcome.error = error;
        if (!pageFolder.isEmpty()) {
            for (const QString& left : QDir(pageFolder).entryList(QDir::Files, QDir::Name)) {
                // Caught for each file on its own, so one that cannot be moved does not hold back
                // the others.
                try {
                    outcome.written << moveOut(left);
                } catch (...) {
                    log.warning(QStringLiteral("Could not move ") + ExportFile::describe(left) + QStringLiteral(" - ")
                                + errorText(std::current_exception()));
                }
            }
            removePageFolder();
        }
        finish();
    }

    void removePageFolder()
    {
        if (pageFolder.isEmpty())
            return;
        QDir dir(pageFolder);
        // Only what the merger may have left hidden is still there; a file
        // that could not be moved keeps the folder.
        if (!dir.entryList(QDir::Files).isEmpty()) {
            log.warning(QStringLiteral("Keeping ") + pageFolder + QStringLiteral(": files could not be moved out"));
        } else if (!dir.removeRecursively()) {
            log.warning(QStringLiteral("Could not remove ") + pageFolder);
        }
        // An empty path marks the folder as dealt with, so a later call returns at once.
        pageFolder.clear();
    }

    QString folderError() const
    {
        return QStringLiteral("Der Ordner %1 kann nicht beschrieben werden. Der Export wurde abgebrochen.")
            .arg(quoted(ExportFile::describe(request.folder)));
    }

    QString writeError(const QString& fileName) const
    {
        // Both values go in through one arg call. Chained calls would also replace a %2 that
        // happens to stand in the file name.
        return QStringLiteral("Die Datei %1 konnte nicht in den Ordner %2 geschrieben werden. Der Export wurde "
                              "abgebrochen.")
            .arg(quoted(fileName), quoted(ExportFile::describe(request.folder)));
    }

    void finish()
    {
        // The promise gets one result and one finish; a second arrival here is ignored.
        if (finished)
            return;
        finished = true;
        promise.addResult(outcome);
        promise.finish();
    }
};

QFuture<ExportOutcome> ExportRun::start(const ExportRequest& request, Options options)
{
    auto run = std::make_shared<Run>();
    run->request = request;
    run->options = options;
    run->promise.start();
    // Taken before begin, which can already finish the run when the page folder cannot be made.
    // Once this function returns, the pending callbacks keep the Run alive.
    QFuture<ExportOutcome> future = run->promise.future();
    run->begin();
    return future;
}
