/*
 * Points the looper at the practice server's files through an environment variable and gives the
 * tests the means to drop files there and watch the outcome. What put and moveIn write below
 * store() is picked up by DicomLooper and ends in the model, while log and audio record the
 * messages and sounds on the way. The looper, box store, logger, registry and main window are
 * reached through static calls and outlive a single test, so TearDown has to undo what SetUp set.
 * Waiting goes through waitFor, started or spin, which keep this thread's events running.
 */
#pragma once

// Shared set-up of the DICOM intake tests: the stand-in's share as the
// volumes root, the client's boxes in a throw-away folder, a counting sound
// player, short loop waits and a page that holds an ImageStorageModel.
#include "frontend/pages/dicom/DicomLooper.h"
#include "helpers/AnimatedDialog.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "helpers/Volumes.h"
#include "platform/AudioPlayer.h"
#include "platform/Platform.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "backend/util/Logger.h"
#include "frontend/AppWindow.h"
#include "helpers/Fonts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <functional>
#include <memory>

// Keeps the paths instead of making a sound, so the list's size is the number of sounds and its
// entries tell which file was asked for.
class CountingAudio : public AudioPlayer {
public:
    void play(const QString& filePath) override { played << filePath; }
    QStringList played;
};

// The helpers and fields are public because the arrange functions of the failure cases are plain
// lambdas that reach them from outside the class.
class DicomIntakeTest : public PracticeServerTest {
public:
    using PracticeServerTest::server;

    void SetUp() override
    {
        PracticeServerTest::SetUp();
        // A fatal failure in the base only returns from the base's own SetUp; without this check
        // the next lines would go on to use the server.
        if (HasFatalFailure())
            return;
        // Device indexes count in the store's listing order, on both sides.
        server->control({{QStringLiteral("dicomDeviceOrder"), QStringLiteral("listing")}});
        // Asked separately from the value, because a variable that is set but empty and one that
        // is not set both read as an empty byte array.
        _hadRoot = qEnvironmentVariableIsSet(Volumes::environmentVariable);
        _oldRoot = qgetenv(Volumes::environmentVariable);
        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        // The stand-in keeps its files across tests: every test starts with
        // empty patient folders and no lock.
        for (const QString& device : QDir(store()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Removing and recreating imagestorage also takes away the patient folders, so a start
            // for a patient without files finds no folder and has to poll.
            QDir(store() + QLatin1Char('/') + device + QStringLiteral("/imagestorage")).removeRecursively();
            QDir().mkpath(store() + QLatin1Char('/') + device + QStringLiteral("/imagestorage"));
            QFile::remove(store() + QLatin1Char('/') + device + QStringLiteral("/device.lock"));
        }
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        BoxStore::instance().openBox(QStringLiteral("application"));
        BoxStore::instance().openBox(QStringLiteral("patient"));
        audio = std::make_shared<CountingAudio>();
        registry = std::make_unique<PluginRegistry>();
        registry->registrarFor(QString::fromLatin1(AudioPlayer::registrationKey))->registerLayer(audio);
        // Platform gets a bare pointer while the fixture keeps ownership, so TearDown must clear
        // it before the registry is destroyed with the fixture.
        Platform::setRegistry(registry.get());
        DicomLooper::setTiming({.pollMs = 50, .settleMs = 80, .settleLimitMs = 5000, .relistMs = 100});
        // Entries read like "INFO: Folder detected: ...", so a search can include the level. The
        // lambda captures this and must be removed before the fixture goes.
        Logger::setRootSubscriber([this](const LogRecord& r) { log << logLevelName(r.level) + QStringLiteral(": ") + r.message; });
        Fonts::load();
        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        window->show();
        AppWindow::setMainWindow(window.get());
        page = std::make_unique<QWidget>();
        // Model and element are both children of page: resetting page deletes them and leaves
        // these two raw pointers dangling.
        model = new ImageStorageModel(page.get());
        element = new QWidget(page.get());
    }

    void TearDown() override
    {
        DicomLooper::stopLoop();
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
        page.reset();
        AppWindow::setMainWindow(nullptr);
        window.reset();
        // processEvents does not carry out deleteLater outside a running event loop, so pending
        // deletions are flushed here by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ImageStorageModel::setClock({});
        Logger::setRootSubscriber({});
        Platform::setRegistry(nullptr);
        BoxStore::instance().closeAll();
        DicomLooper::setTiming({});
        if (_hadRoot)
            qputenv(Volumes::environmentVariable, _oldRoot);
        else
            qunsetenv(Volumes::environmentVariable);
    }

    QString store() const { return server->shareDir() + QStringLiteral("/DICOM"); }
    // Gives -1 for a device that is not listed.
    int deviceIndex(const QString& name) const { return int(DicomLooper::deviceFolders(store()).indexOf(name)); }
    QString patientFolder(const QString& device, qint64 patient) const
    {
        return store() + QLatin1Char('/') + device + QStringLiteral("/imagestorage/") + QString::number(patient);
    }
    // Writes a file whole (in place) and sets its modification time.
    QString put(const QString& folder, const QString& name, const QByteArray& content, qint64 mtimeMs = 0)
    {
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(content);
        // The buffer must reach the disk before the time is set; a write left over for close()
        // would replace the chosen time with the current one.
        f.flush();
        if (mtimeMs > 0)
            f.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs), QFileDevice::FileModificationTime);
        f.close();
        return path;
    }
    // Writes a file beside the folder and renames it in.
    QString moveIn(const QString& folder, const QString& name, const QByteArray& content)
    {
        const QString temp = work.write(QStringLiteral("staging/") + name, content);
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(QFile::rename(temp, path));
        return path;
    }

    bool waitFor(const std::function<bool()>& done, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asked once more after the loop, so a condition that came true during the last round of
        // events still counts.
        return done();
    }
    // For showing that something does not happen: it lets the whole time pass with events running.
    void spin(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Finished does not mean successful, as a failed start finishes too; the tests check state()
    // for that. Blocking on the future would stop the events the start may depend on.
    bool started(QFuture<void> start) { return waitFor([&] { return start.isFinished(); }); }
    QStringList lines(const QString& part) const
    {
        QStringList out;
        for (const QString& l : log)
            if (l.contains(part))
                out << l;
        return out;
    }
    // A null converts to 0 with toInt(), which is also a valid device index, so tests for "no
    // device" use isNull().
    QVariant appKey(const char* key) const { return BoxStore::application()->get(QString::fromLatin1(key)); }
    QList<QByteArray> contents() const
    {
        QList<QByteArray> out;
        for (const auto& item : model->receivedItems())
            out << item->dcmBytes();
        return out;
    }

    // A picture for a look by eye, in <build>/screenshots/.
    static void shot(QWidget* widget, const QString& name)
    {
        const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        QCoreApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(dir + QLatin1Char('/') + name)) << name.toStdString();
    }
    // The content of the dialog on top, as the given kind.
    template <typename T>
    static T* topDialog()
    {
        // Null stands both for no open dialog and for a content of another type.
        AnimatedDialog* d = AnimatedDialog::topmost();
        return d ? qobject_cast<T*>(d->content()) : nullptr;
    }

    TempWorkDir work;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<CountingAudio> audio;
    std::unique_ptr<PluginRegistry> registry;
    std::unique_ptr<QWidget> page;
    ImageStorageModel* model = nullptr;
    QWidget* element = nullptr;
    QStringList log;

private:
    bool _hadRoot = false;
    QByteArray _oldRoot;
};
