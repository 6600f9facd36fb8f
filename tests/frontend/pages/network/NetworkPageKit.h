/*
 * Gives each page test its own folder on disk, fresh settings and open boxes, and catches what the
 * page logs and hands back. A test first writes files below the volumes root, then calls
 * mountShares() so that the table lists those folders, and then openPage(), which builds the page
 * and waits for its first listing. The process runner, the log and the return handler are global
 * hooks that point into the fixture, so SetUp installs them and TearDown takes them out again. The
 * free helpers wait by running the event loop, as the page works on the test's own thread.
 */
#pragma once

// Shared pieces of the network-folder page's tests: a temporary volumes root
// with its mount table answered through the process runner, the boxes with
// the current patient, categories, and waiting.

#include "backend/CategoryStorage.h"
#include "backend/NFolderStorage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/network/NFFilesStorageModel.h"
#include "frontend/pages/network/NetworkFolderManager.h"
#include "frontend/pages/network/NetworkFolderPageAssembly.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"
#include "platform/ProcessRunner.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace networkkit {

inline Patient erika()
{
    return Patient(4711, QStringLiteral("Erika"), QStringLiteral("Mustermann"), QStringLiteral("1964-08-12"));
}

// Returns the condition's last answer and records no failure on a timeout, so the caller has to
// check the result where it matters. The condition is evaluated once more after the loop and
// should therefore have no side effects.
inline bool waitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

inline void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// `mount` without arguments answers with the table; every other program
// runs for real (the container tool, Tarvex).
struct MountTableRunner : ProcessRunner {
    QFuture<ProcessResult> run(const QString& program, const QStringList& arguments, const QString& dir,
                               std::optional<std::chrono::milliseconds> limit) override
    {
        // Compares the bare name only; a full path to the same program goes to the real runner.
        if (program == QLatin1String("mount")) {
            ProcessResult r;
            // With arguments the call fails with code 1 and empty output, so no test can mount
            // anything for real.
            r.exitCode = arguments.isEmpty() ? 0 : 1;
            if (arguments.isEmpty())
                r.standardOutput = table.toLocal8Bit();
            return QtFuture::makeReadyFuture(r);
        }
        return real.run(program, arguments, dir, limit);
    }
    // Read at each call, so a test may replace it while the runner is installed.
    QString table;
    QProcessRunner real;
};

class NetworkPageTest : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        Config::instance().resetToDefaults();
        // Has to come after the reset, which would overwrite it.
        Config::instance().animations_activated = false;
        // Boxes left open by an earlier test are closed first, so the ones opened below belong to
        // this test's folder.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        BoxStore::patient()->put(QStringLiteral("current_patient"), QVariant::fromValue(erika()));
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) {
            // Level, colon, blank, message: lines() counts by the beginning of this text.
            log << logLevelName(r.level) + QStringLiteral(": ") + r.message;
        });
        ModuleEntry::setReturnHandler([this](QWidget* page) { returnedFrom << page; });
        setVolumesRoot(work.filePath(QStringLiteral("Volumes")));
        runner = std::make_shared<MountTableRunner>();
        ProcessRunner::setInstance(runner);
    }
    void TearDown() override
    {
        // The page goes first, while its parent window, the boxes and the storages are still
        // there.
        assembly.reset();
        ProcessRunner::setInstance(nullptr);
        ModuleEntry::setReturnHandler({});
        Logger::setRootSubscriber({});
        ScreenshotTest::TearDown();
        // Carries out pending deleteLater() calls now, before the boxes are closed beneath objects
        // that may still use them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BoxStore::instance().closeAll();
        NFolderStorage::instance().setNetworkFolders({});
        CategoryStorage::instance().setCategories({});
        Config::instance().resetToDefaults();
        qunsetenv("PELVANE_VOLUMES_ROOT");
    }

    // May be called again by a test that needs another root. The shares have to be mounted anew
    // then, since the table holds full paths.
    void setVolumesRoot(const QString& root)
    {
        volumesRoot = root;
        QDir().mkpath(root);
        qputenv("PELVANE_VOLUMES_ROOT", root.toUtf8());
    }
    // Every folder of the volumes root as a mounted share of 127.0.0.1.
    void mountShares()
    {
        QString table = QStringLiteral("/dev/sda1 on / type ext4 (rw)\n");
        for (const QString& share : QDir(volumesRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            table += QStringLiteral("//127.0.0.1/%1 on %2/%1 type cifs (rw)\n").arg(share, volumesRoot);
        runner->table = table;
    }

    // Creates missing parent folders and replaces an existing file. The file is closed on return,
    // so the page can read the full content at the returned path.
    QString write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = volumesRoot + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    // The page as the content area shows it, after its first frame and its
    // first listing.
    NetworkFolderManager* openPage()
    {
        assembly = std::make_unique<NetworkFolderPageAssembly>(window.get());
        assembly->setGeometry(55, 50, 1420 - 110, 720 - 50);
        assembly->build();
        assembly->show();
        NetworkFolderManager* page = assembly->page();
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        // The first frame comes before the listing; waiting only for the end of loading could
        // succeed before loading has begun.
        waitUntil([page] { return !page->showDetails(); });
        waitUntil([page] { return !page->isLoading(); });
        QApplication::processEvents();
        return page;
    }

    // Title and text of the topmost dialog.
    std::pair<QString, QString> topDialog() const
    {
        AnimatedDialog* d = AnimatedDialog::topmost();
        if (!d)
            return {};
        auto* frame = qobject_cast<PelvaneDialog*>(d->content());
        if (!frame)
            return {};
        const auto* text = frame->findChild<QLabel*>(QStringLiteral("text"));
        return {frame->titleLabel()->text(), text ? text->text() : QString()};
    }
    void closeDialogs()
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
    }
    // Counts log lines by prefix, level included; each match adds 1.
    int lines(const QString& start) const
    {
        int n = 0;
        for (const QString& l : log)
            n += l.startsWith(start);
        return n;
    }
    QStringList names(const ImportItemList& list) const
    {
        QStringList out;
        for (const ImportItemPtr& item : list)
            out << item->name();
        return out;
    }

    // Declared first and so destroyed last, after everything that may still have files in it.
    TempWorkDir work;
    QString volumesRoot;
    // Shared with the global hook, so the table can still be changed after the runner was
    // installed.
    std::shared_ptr<MountTableRunner> runner;
    std::unique_ptr<NetworkFolderPageAssembly> assembly;
    QStringList log;
    QList<QWidget*> returnedFrom;
};

} // namespace networkkit
