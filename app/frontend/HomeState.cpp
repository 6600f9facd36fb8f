/*
 * Prepares the client's working directory at start and has the user connect the network share when
 * it is missing. A run tests the share on a later turn of the event loop, shows the mount dialogs
 * if needed, then starts the assets one per turn and sets the GDT folders. An ordinary asset is
 * compared on a worker thread, written if it differs and then made executable; the runtime archive
 * is checked and unpacked on the calling thread. A failed asset is logged and does not stop the
 * others. The second dialog starts the whole run again, so each step has to tolerate repetition.
 */
#include "frontend/HomeState.h"

#include "helpers/AnimatedDialogs.h"
#include "helpers/Assets.h"
#include "helpers/AtomicFile.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/Volumes.h"
#include "platform/Platform.h"
#include "platform/ProcessRunner.h"
#include "platform/StandardPaths.h"
#include "platform/boxes/BoxStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace {

// Key in the application box: removed at the start of each share check and set to true when the
// share is found missing.
const QString kStopForMount = QStringLiteral("stop_GDT_for_mount");

// Lets paths that end at once return a finished future, so callers can chain then() on it as on a
// running one.
QFuture<void> readyFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

struct ZipCloser {
    // Discarding releases the archive without writing anything back, which suits one opened for
    // reading only.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

} // namespace

// Only the last entry is unpacked; the font archives are copied as the ZIP files they are.
QList<HomeState::Asset> HomeState::assets()
{
    return {
        {QStringLiteral("fonts/vg_0.zip")},
        {QStringLiteral("fonts/vg_20.zip")},
        {QStringLiteral("fonts/vg_40.zip")},
        {QStringLiteral("fonts/vg_60.zip")},
        {QStringLiteral("fonts/vg_80.zip")},
        {QStringLiteral("fonts/vg_100.zip")},
        {QStringLiteral("utilities/tarvex/Tarvex.jar")},
        {QStringLiteral("utilities/xjvtool/Xjvtool")},
        {QStringLiteral("utilities/pixoran/Pixoran.jar")},
        {QStringLiteral("utilities/runtime.zip"), true},
    };
}

// As parent, `home` owns this object; the separate QPointer turns null when the widget is
// destroyed, which the dialog methods test before they use it.
HomeState::HomeState(QWidget* home) : QObject(home), _home(home), _loader(&Assets::load) {}

QString HomeState::workDirectory() const
{
    // A directory set by the caller wins, then the platform's answer. An empty answer from the
    // platform falls through to Qt's own location.
    if (!_workDir.isEmpty())
        return _workDir;
    if (StandardPaths* paths = Platform::standardPaths()) {
        const QString dir = paths->applicationSupportDirectory();
        if (!dir.isEmpty())
            return dir;
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QFuture<void> HomeState::ensureShareMountedAndExploitUtilities()
{
    if (Box* box = BoxStore::application())
        BoxWrites::remove(box, kStopForMount);
    // QPromise can only be moved, while the lambda below is copied into further lambdas; the
    // shared pointer lets all the copies finish the same promise.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();

    auto exploit = [this, promise] {
        // Only the first asset is started inside this call, the others follow on later turns. The
        // returned future therefore finishes without waiting for the copies; assetDone reports the
        // end of each one.
        _exploitFrom(0);
        correctGDTPath();
        emit startUpWorkStarted();
        promise->finish();
    };

    // The share is tested on the next turn of the event loop: what the
    // caller starts right after this (the server session at start) is on
    // its way to the server while the copies are compared and written.
    QMetaObject::invokeMethod(
        this,
        [this, exploit] {
            const QFileInfo share(Volumes::share());
            if (share.isDir()) {
                exploit();
                return;
            }
            _log.info(QStringLiteral("Pelvane3 share at ") + share.absoluteFilePath()
                      + QStringLiteral(" does not exist!"));
            if (Box* box = BoxStore::application())
                BoxWrites::put(box, kStopForMount, true);
            // The copies wait for the first dialog's future, not for the share itself: they run
            // even if mounting failed, since they go to the working directory.
            showMountRequest().then(this, [exploit] { exploit(); });
        },
        Qt::QueuedConnection);
    return result;
}

void HomeState::_exploitFrom(qsizetype index)
{
    const QList<Asset> all = assets();
    // Ends the chain: with ten assets, the call for index 10 returns without queueing another.
    if (index >= all.size())
        return;
    // The future is dropped, so the next asset may start while this one is still being compared.
    // The list fixes the order of the starts, not of the ends.
    exploitRootbundleAsset(all[index].name, all[index].unzipAfterwards);
    // One asset per turn of the event loop: comparing a tool with its copy
    // reads both, and the replies of the start (the session, the first
    // lists) are read in between instead of after all of them.
    QMetaObject::invokeMethod(this, [this, index] { _exploitFrom(index + 1); }, Qt::QueuedConnection);
}

QFuture<void> HomeState::exploitRootbundleAsset(const QString& name, bool unzipAfterwards)
{
    const QString work = workDirectory();
    const QString target = work + QStringLiteral("/assets/") + name;
    auto done = [this, name] { emit assetDone(name); };

    if (unzipAfterwards) {
        // An existing java program counts as an unpacked runtime. The archive goes into
        // assets/utilities, so it has to hold runtime/bin/java at its top level for this path to
        // be found on the next start.
        const QString java = QDir(work).filePath(javaPath());
        if (QFileInfo::exists(java)) {
            // On this early exit assetDone is emitted before the method returns, so a listener has
            // to be connected before the call.
            done();
            return readyFuture();
        }
        const QByteArray bytes = _loader(QStringLiteral("assets/") + name);
        if (bytes.isEmpty()) {
            _log.info(QStringLiteral("Asset ") + name + QStringLiteral(" is not packaged with this client, skipped"));
            done();
            return readyFuture();
        }
        QString error;
        if (!unpackArchive(bytes, work + QStringLiteral("/assets/utilities"), &error)) {
            _log.severe(QStringLiteral("Could not unpack ") + name + QStringLiteral(": ") + error);
            done();
            return readyFuture();
        }
        return makeExecutable(java).then(this, done);
    }

    // The bundle's file and the working copy are read and compared on a
    // worker (the container tool is some megabytes): the start's replies and
    // first frames go on meanwhile. What follows from it runs here.
    struct Compared {
        QByteArray bytes;
        bool same = false;
    };
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    auto finish = [promise, done] {
        done();
        promise->finish();
    };
    // The worker gets its own copies of the loader, name and target and touches no member, so it
    // does not depend on this object staying alive. The loader must be callable from another
    // thread.
    const BundleLoader loader = _loader;
    QtConcurrent::run([loader, name, target] {
        Compared compared;
        compared.bytes = loader(QStringLiteral("assets/") + name);
        // Empty bytes stand for a missing asset, which leaves nothing to compare. A target that
        // cannot be opened counts as different and is written.
        if (!compared.bytes.isEmpty()) {
            QFile existing(target);
            compared.same = existing.open(QIODevice::ReadOnly) && existing.readAll() == compared.bytes;
        }
        return compared;
    }).then(this, [this, name, target, work, finish](const Compared& compared) {
        if (compared.bytes.isEmpty()) {
            _log.info(QStringLiteral("Asset ") + name + QStringLiteral(" is not packaged with this client, skipped"));
            finish();
            return;
        }
        // The container tool's key travels with it, readable by the owner only.
        if (name == QLatin1String("utilities/xjvtool/Xjvtool")) {
            // This happens before the test for an unchanged tool, so a missing or altered key is
            // restored even when the tool itself is up to date. A failure to write the key is
            // logged but does not hold back the tool.
            const QByteArray key = _loader(QStringLiteral("assets/") + keyAsset());
            if (key.isEmpty())
                _log.info(QStringLiteral("Asset ") + keyAsset()
                          + QStringLiteral(" is not packaged with this client, skipped"));
            else
                _copyFile(keyAsset(), work + QStringLiteral("/assets/") + keyAsset(), key);
        }
        if (compared.same || !_copyFile(name, target, compared.bytes)) {
            finish();
            return;
        }
        // _copyFile writes without any execute bit, so a fresh copy needs this step. The asset's
        // future finishes only after chmod has ended, whether it succeeded or not.
        makeExecutable(target).then(this, finish);
    });
    return result;
}

bool HomeState::_copyFile(const QString& name, const QString& target, const QByteArray& bytes)
{
    const bool secret = name == keyAsset();
    // The key is left alone only if both its content and its mode match. Equal bytes with mode
    // 0644 fail the comparison because of the two extra read bits, and the file is written again
    // with 0600.
    if (secret) {
        QFile existing(target);
        // The "user" bits say what this process may do with the file, not
        // its mode: only the owner, group and other bits are compared.
        const QFileDevice::Permissions userBits =
            QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes
            && (existing.permissions() & ~userBits) == (QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return true;
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        _log.severe(QStringLiteral("Could not create the folder of ") + target);
        return false;
    }
    const QFileDevice::Permissions permissions =
        secret ? (QFileDevice::ReadOwner | QFileDevice::WriteOwner)
               : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QString error;
    if (!AtomicFile::write(target, bytes, permissions, &error)) {
        _log.severe(QStringLiteral("Could not copy ") + name + QStringLiteral(": ") + error);
        return false;
    }
    _log.info(QStringLiteral("Copied ") + name + QStringLiteral(" to ") + target);
    return true;
}

QFuture<void> HomeState::makeExecutable(const QString& path)
{
    // Both ways of failing are logged and absorbed here, so continuations chained by the callers
    // still run after a failed chmod.
    return ProcessRunner::instance()
        .run(QStringLiteral("chmod"), {QStringLiteral("+x"), path})
        .then(this, [this](const ProcessResult& r) {
            if (!r.succeeded())
                _log.shout(QStringLiteral("Failed to set executable permission: ")
                           + (r.failedToStart ? r.errorString : r.standardErrorText()));
        })
        .onFailed(this, [this] { _log.shout(QStringLiteral("Failed to set executable permission: chmod did not start")); });
}

void HomeState::correctGDTPath()
{
    // Without HOME the configured folders stay as they are. With HOME=/home/user both import and
    // export point to /home/user/GDT.
    if (!qEnvironmentVariableIsSet("HOME"))
        return;
    const QString gdt = qEnvironmentVariable("HOME") + QStringLiteral("/GDT");
    Config::instance().gdt_importfolder = gdt;
    Config::instance().gdt_exportfolder = gdt;
}

std::optional<QStringList> HomeState::mountCommand(const QString& serverIp)
{
    if (serverIp.trimmed().isEmpty())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(serverIp, QUrl::StrictMode);
    url.setPath(QLatin1Char('/') + QLatin1String(Volumes::shareName));
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
#ifdef Q_OS_MACOS
    return QStringList{ProcessRunner::openCommand(), url.toString(QUrl::FullyEncoded)};
#else
    return QStringList{QStringLiteral("gio"), QStringLiteral("mount"), url.toString(QUrl::FullyEncoded)};
#endif
}

void HomeState::_mount()
{
    const std::optional<QStringList> command = mountCommand(Config::instance().server_ip);
    if (!command) {
        _log.warning(QStringLiteral("The server address \"") + Config::instance().server_ip
                     + QStringLiteral("\" forms no share address, nothing is mounted"));
        return;
    }
    // The command may outlast this object, so the continuations hold a copy of the logger and do
    // not capture `this`.
    Logger log = _log;
    ProcessRunner::instance().run(command->first(), command->mid(1)).then([log](const ProcessResult& r) {
        if (!r.succeeded())
            log.warning(QStringLiteral("Mounting the share failed: ")
                        + (r.failedToStart ? r.errorString : r.standardErrorText().trimmed()));
    }).onFailed([log] { log.warning(QStringLiteral("Mounting the share failed: the command did not start")); });
}

namespace {
// One step of connecting the share: a centred title, an icon with its text,
// and one button. `onPress` gets the dialog, gone or not, and decides when it
// closes.
QFuture<void> showMountStep(QWidget* home, const QString& title, const QString& icon, const QColor& iconColor,
                            const QString& text, const QString& buttonText,
                            std::function<void(QPointer<AnimatedDialog>)> onPress)
{
    // The inner lambda captures by value, so the texts and the callback stay valid if the dialog
    // is built after this function has returned. The final then() drops the dialog's result to
    // give a plain QFuture<void>.
    return showAnimatedDialog(
               DialogTransitionType::size,
               [=](AnimatedDialog& dialog) -> QWidget* {
                   auto* frame = new PelvaneDialog(dialog, title, QSize(800, 0));
                   frame->setTitleAlignment(Qt::AlignCenter);
                   frame->setTitleStyle(Config::h4(QStringLiteral("OpenSans"), Qt::white, QFont::Bold));
                   frame->addIconText(icon, iconColor, 35, text, Config::p());
                   frame->addStretch();
                   // The button's handler can run when the dialog is already gone, so it gets a
                   // pointer that turns null rather than a reference.
                   QPointer<AnimatedDialog> d(&dialog);
                   QPushButton* button = frame->addButton(buttonText, [onPress, d] { onPress(d); });
                   // Focus given to the frame lands on its only button, so the keyboard can
                   // operate the dialog at once.
                   frame->setFocusProxy(button);
                   return frame;
               },
               home, {.barrierDismissible = false, .duration = 650})
        .then([](const QVariant&) {});
}
} // namespace

QFuture<void> HomeState::showMountRequest()
{
    // Without a home widget there is nothing to show the dialog on; the finished future lets the
    // waiting start-up work go on.
    if (!_home)
        return readyFuture();
    QPointer<HomeState> self(this);
    return showMountStep(
        _home, mountRequestTitle(), QStringLiteral("folder_off"), PelvaneDialog::warningRed(),
        QStringLiteral("Die Netzwerkshare Verbindung zum Pelvane3 Server muss hergestellt werden. Ohne "
                       "diesen Netzwerkshare können weder Bilder geladen noch Untersuchungen erstellt "
                       "werden.\n Mit \"")
            + connectButton() + QStringLiteral("\" wird der Netzwerkshare auf diesem Mac als Volume angebunden."),
        connectButton(), [self](QPointer<AnimatedDialog> d) {
            // The mount command is only started here, not awaited. That is why a second dialog
            // follows, in which the user asks for a new check once the share is connected.
            if (self)
                self->_mount();
            if (d)
                d->closeDialog();
            if (self)
                self->showMountFinish();
        });
}

QFuture<void> HomeState::showMountFinish()
{
    if (!_home)
        return readyFuture();
    QPointer<HomeState> self(this);
    return showMountStep(_home, mountFinishTitle(), QStringLiteral("question_mark"), Config::primaryColor(),
                         QStringLiteral("Bitte klicken Sie auf \"") + checkButton() + QStringLiteral("\""),
                         checkButton(), [self](QPointer<AnimatedDialog> d) {
                             if (d)
                                 d->closeDialog();
                             // This repeats the whole run: if the share is still missing, the
                             // first dialog appears again. Assets whose copies already match are
                             // not written a second time.
                             if (self)
                                 self->ensureShareMountedAndExploitUtilities();
                         });
}

bool HomeState::safeEntryName(const QString& name)
{
    // An empty name is refused too, which also covers an entry whose name could not be read.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false; // a drive letter
    // Whole components are compared: "a/../b" is refused, while "a..b/c" passes.
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

bool HomeState::unpackArchive(const QByteArray& bytes, const QString& targetDir, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 tells libzip not to free the buffer. The archive reads straight from `bytes`, which
    // has to stay unchanged until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &zerr);
    if (!source) {
        zip_error_fini(&zerr);
        return fail(QStringLiteral("cannot read the archive"));
    }
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!archive) {
        // A successful open hands the source over to the archive; after a failed one it still
        // belongs to the caller and has to be freed here.
        zip_source_free(source);
        const QString why = QString::fromUtf8(zip_error_strerror(&zerr));
        zip_error_fini(&zerr);
        return fail(QStringLiteral("not a ZIP archive (") + why + QLatin1Char(')'));
    }
    zip_error_fini(&zerr);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // Every entry is checked before anything is written.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!safeEntryName(name))
            return fail(QStringLiteral("the entry \"") + name + QStringLiteral("\" leaves its folder, nothing unpacked"));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // For entries made on Unix the upper 16 bits hold the file mode. A mode of 0120777 masked
        // with S_IFMT gives 0120000, which is S_IFLNK, so the entry is a symbolic link. Such a
        // link could lead later entries out of the folder although their names look harmless.
        if (zip_file_get_external_attributes(archive.get(), zip_uint64_t(i), 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            return fail(QStringLiteral("the entry \"") + name + QStringLiteral("\" is a link, nothing unpacked"));
    }

    if (!QDir().mkpath(targetDir))
        return fail(QStringLiteral("cannot create ") + targetDir);
    // Being inside the target folder, the temporary one normally shares its file system, so the
    // final step can be a rename instead of a copy. It is deleted with whatever is left in it when
    // the function returns, on failures as well.
    QTemporaryDir temp(targetDir + QStringLiteral("/.unpack-XXXXXX"));
    if (!temp.isValid())
        return fail(QStringLiteral("cannot create a temporary folder in ") + targetDir);
    const QDir tempDir(temp.path());
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        const QString path = tempDir.filePath(name);
        if (name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return fail(QStringLiteral("cannot create ") + name);
            continue;
        }
        // Archives need not list their folders as entries of their own, so the parent folder is
        // made for each file.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return fail(QStringLiteral("cannot create the folder of ") + name);
        zip_file_t* entry = zip_fopen_index(archive.get(), zip_uint64_t(i), 0);
        if (!entry)
            return fail(QStringLiteral("cannot read ") + name);
        QFile out(path);
        // NewOnly fails if the file already exists, so an archive with the same file name twice is
        // refused instead of the later entry replacing the earlier.
        bool ok = out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        char buffer[65536];
        zip_int64_t n = 0;
        // zip_fread returns 0 at the end of the entry and a negative number on an error. A short
        // write, as on a full disk, ends the loop with ok false.
        while (ok && (n = zip_fread(entry, buffer, sizeof buffer)) > 0)
            ok = out.write(buffer, n) == n;
        zip_fclose(entry);
        // The flush brings write errors of data still held in the buffer to light before the file
        // counts as unpacked.
        if (!ok || n < 0 || !out.flush())
            return fail(QStringLiteral("cannot unpack ") + name);
    }
    // Whole: each top-level item takes its place by a rename; an earlier,
    // incomplete unpacking of the same name gives way.
    for (const QFileInfo& item : tempDir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString dest = QDir(targetDir).filePath(item.fileName());
        const QFileInfo old(dest);
        // A symbolic link is removed itself and its target left untouched. exists() follows links
        // and is false for a dangling one, hence the extra isSymLink() below.
        if (old.isDir() && !old.isSymLink())
            QDir(dest).removeRecursively();
        else if (old.exists() || old.isSymLink())
            QFile::remove(dest);
        // QDir::rename does not replace an existing destination, so the old item has to be gone by
        // now.
        if (!QDir().rename(item.absoluteFilePath(), dest))
            return fail(QStringLiteral("cannot move ") + item.fileName() + QStringLiteral(" into place"));
    }
    return true;
}
