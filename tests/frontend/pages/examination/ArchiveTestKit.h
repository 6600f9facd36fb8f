/*
 * Prepares process-wide singletons such as the boxes, the configuration, the categories and the
 * image loader, then takes them back after each test so that nothing leaks into the next. A test
 * usually fetches its examination with folderId() or filesOf(), puts a widget up with place(),
 * waits with waitFor() until thumbnailsReady() holds and takes a picture with shoot(). The data
 * helpers all go through data(), which blocks until the server has answered. Tear-down runs in a
 * fixed order: menus and dialogs first, then running image work, then the window they belong to.
 */
#pragma once

// The fixture of the patient screen's widget tests against the stand-in: a
// window of the client's size as the main window, the boxes in a temporary
// working directory, thumbnails read through the built container tool, and
// helpers that read the seeded examinations.
#include "backend/ImageLoaderTestKit.h"

#include "backend/CategoryStorage.h"
#include "backend/ExaminationFile.h"
#include "backend/QueryStorage.h"
#include "backend/SelectedImageStorage.h"
#include "frontend/AppWindow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/FloatingMenu.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneImage.h"
#include "helpers/Volumes.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/PracticeServerTest.h"
#include "support/TempWorkDir.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

class ArchiveServerTest : public PracticeServerTest {
protected:
    void SetUp() override
    {
        PracticeServerTest::SetUp();
        if (HasFatalFailure())
            return;
        using namespace loaderkit;
        // File paths are resolved below the server's data folder, so the loader finds the seeded
        // files on disk.
        qputenv(Volumes::environmentVariable, server->dataDir().toUtf8());
        // The tools are installed only if they have been built; without them the set-up still goes
        // on.
        if (haveXjvtool())
            installXjvtool();
        if (haveTarvex())
            installTarvex();
        clearLoaderCache();
        Config::instance().animations_activated = false;

        // Boxes still open from earlier would keep their old folder, so they are closed before the
        // directory is changed, and the new ones are opened only after that.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        for (const char* name : {"application", "patient", "dashboard"})
            BoxStore::instance().openBox(QString::fromLatin1(name));
        CategoryStorage::instance().setCategories(
            {Category(GraphQLNumber(1), QStringLiteral("Foto")), Category(GraphQLNumber(2), QStringLiteral("Röntgen")),
             Category(GraphQLNumber(3), QStringLiteral("Intraoral")), Category(GraphQLNumber(4), QStringLiteral("Dokument"))});

        Fonts::load();
        window = std::make_unique<QWidget>();
        window->resize(1420, 720);
        window->setAutoFillBackground(true);
        // Together with the filled background this gives the pictures a white ground whatever the
        // system's colours are.
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, Qt::white);
        window->setPalette(pal);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->show();
        QApplication::setActiveWindow(window.get());
        AppWindow::setMainWindow(window.get());
        SelectedImageStorage::instance().clear();
    }

    // Runs even when SetUp has failed, so the server may be null at the end. Image work is awaited
    // before the window and the data folder setting go, since it may still need them. The main
    // window pointer is cleared before the window is deleted, so it never points to a dead widget.
    void TearDown() override
    {
        using namespace loaderkit;
        FloatingMenu::closeCurrent();
        closeDialogs();
        spinUntil([] { return !ImageLoader::instance().processor().isProcessing(); });
        SelectedImageStorage::instance().clear();
        AppWindow::setMainWindow(nullptr);
        window.reset();
        QApplication::processEvents();
        BoxStore::instance().closeAll();
        CategoryStorage::instance().setCategories({});
        qunsetenv(Volumes::environmentVariable);
        Config::instance().resetToDefaults();
        if (server)
            server->reset();
    }

    // Puts the widget into the window, filling it.
    template <typename W>
    W* place(W* widget)
    {
        // The layout makes the window the widget's parent, so the window deletes it in TearDown
        // and the test must not.
        window->layout()->addWidget(widget);
        widget->show();
        QApplication::processEvents();
        return widget;
    }

    // The loader tidies up only when it holds more than cacheLimit entries, so empty containers
    // are stored until that is passed. An empty cache takes cacheLimit + 1 of them; each gets an
    // id of its own, 990000, 990001 and so on, because a repeated id would not make the cache
    // grow.
    static void clearLoaderCache()
    {
        using namespace loaderkit;
        ImageLoader& loader = ImageLoader::instance();
        for (int i = 0; loader.cacheSize() <= ImageLoader::cacheLimit; ++i)
            ImageLoaderTestAccess::store(loader, GraphQLNumber(qint64(990000 + i)), XJVContainer());
        settle(loader.clearCacheIfNeccessairy());
    }

    // Dialogs can lie on top of each other, so this goes on until there is no topmost one.
    static void closeDialogs()
    {
        while (AnimatedDialog* d = AnimatedDialog::topmost()) {
            d->closeDialog();
            QCoreApplication::processEvents();
            delete d;
        }
    }

    // A failed request is recorded as a test failure but still gives an empty object, so callers
    // find empty lists instead of stopping on a missing value.
    QJsonObject data(const GraphQLOperation& operation)
    {
        const GraphQLResult r = loaderkit::await(QueryStorage::instance().send(operation));
        EXPECT_TRUE(r.ok()) << (r.error ? r.error->message.toStdString() : std::string());
        return r.data.value_or(QJsonObject());
    }

    // The id of the patient's examination of that title (the first listed).
    GraphQLNumber folderId(qint64 patient, const QString& title)
    {
        const QJsonArray folders =
            data(QueryStorage::getAllExaminations(GraphQLNumber(patient))).value(QStringLiteral("browseFolder")).toArray();
        for (const QJsonValue& f : folders)
            if (f.toObject().value(QStringLiteral("folderName")).toString() == title)
                return GraphQLNumber(f.toObject().value(QStringLiteral("id")).toString());
        // The failure does not end the test: the caller gets a default number and goes on with it,
        // so this message is the one to look at first.
        ADD_FAILURE() << "no examination " << title.toStdString();
        return {};
    }

    // The files of that examination as the examination list makes them.
    QList<ExaminationFile> filesOf(qint64 patient, const QString& title, bool withDeleted = true)
    {
        const GraphQLNumber id = folderId(patient, title);
        QList<ExaminationFile> out;
        const QJsonArray files = data(QueryStorage::getAllExaminationFiles(id)).value(QStringLiteral("browseFile")).toArray();
        for (const QJsonValue& f : files) {
            ExaminationFile file = ExaminationFile::fromFolderListing(f.toObject(), id);
            // Deleted files are those with isVisible false; they are kept by default and left out
            // when withDeleted is false.
            if (withDeleted || file.isVisible)
                out << file;
        }
        return out;
    }

    // The condition is asked once more after the wait, which is what turns a timeout into false.
    // It must therefore be harmless to call again.
    static bool waitFor(const std::function<bool()>& done, int ms = 20000)
    {
        loaderkit::spinUntil(done, ms);
        return done();
    }

    // Every thumbnail below `root` has its final picture.
    static bool thumbnailsReady(QWidget* root)
    {
        // Only visible images that still shimmer count as unfinished. A root without any images is
        // ready at once, so the widget has to be filled before this is asked.
        for (PelvaneImage* image : root->findChildren<PelvaneImage*>())
            if (image->isVisible() && image->shows() == PelvaneImage::Shows::Shimmer)
                return false;
        return true;
    }

    static QString shotPath(const QString& name)
    {
        const QString dir = QStringLiteral(PELVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }
    void shoot(const QString& name)
    {
        // Pending layout and paint events are handled first, so the picture shows the current
        // state.
        QApplication::processEvents();
        window->grab().save(shotPath(name));
    }

    // Holds the folder the boxes write to, so it has to last until TearDown has closed them.
    TempWorkDir work;
    std::unique_ptr<QWidget> window;
};
