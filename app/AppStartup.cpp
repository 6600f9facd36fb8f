/*
 * Brings the client up step by step and turns whatever goes wrong into one German message for the
 * user and one English line for the log. run() wraps runSteps(), whose steps build on each other:
 * the working directory must be set before openBoxes() derives its folder from it, and the boxes
 * must be open before the start argument is stored and the window state is read. A step that fails
 * returns through fail(), which ends the start with false. Font loading alone is put off until
 * after the first frame, and its failure is only logged.
 */
#include "AppStartup.h"

#include "Fennorix.h"
#include "backend/util/LogAppender.h"
#include "backend/util/Logger.h"
#include "frontend/AfterFirstFrame.h"
#include "frontend/AppWindow.h"
#include "frontend/Main.h"
#include "frontend/layout/WindowGeometryKeeper.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "platform/Platform.h"
#include "platform/StandardPaths.h"
#include "platform/WindowManager.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxError.h"
#include "platform/boxes/BoxStore.h"

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cstdio>

namespace {
// Opened in this order by openBoxes(). "application" has to stay in the list, because runSteps()
// writes the start argument into that box.
const QStringList kBoxes = {QStringLiteral("application"), QStringLiteral("videograbber"),
                            QStringLiteral("dashboard"), QStringLiteral("patient")};

} // namespace

AppStartup::AppStartup(QMainWindow* window, PluginRegistry* registry, ErrorReporter reporter)
    : _window(window), _registry(registry), _reporter(std::move(reporter))
{
    // The default reporter captures this and reads _window when it is called, so it is bound to
    // this very object: a copied AppStartup would still call into the one it was copied from.
    if (!_reporter) {
        _reporter = [this](const QString& title, const QString& message) {
            QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, _window);
            // Plain text keeps a path or name containing "<" or "&" from being laid out as rich
            // text.
            box.setTextFormat(Qt::PlainText);
            box.exec();
        };
    }
}

// Returns false in every case, so that a step can report and leave with a single "return
// fail(...)".
bool AppStartup::fail(const QString& germanMessage, const QString& englishDetail)
{
    // The user reads German only; the English detail is for whoever looks
    // at the console or the log.
    std::fprintf(stderr, "Start-up failed: %s\n", qPrintable(englishDetail));
    Logger(QStringLiteral("STARTUP")).shout(englishDetail);
    // Once logging runs, the line reaches the file before the process ends
    // (which it does without running the append loop again).
    if (LogAppender::instance().started())
        LogAppender::instance().drain();
    _reporter(QStringLiteral("Pelvane kann nicht starten"), germanMessage);
    return false;
}

bool AppStartup::openBoxes()
{
    BoxStore& store = BoxStore::instance();
    // The path is resolved against the current directory, which runSteps() has already changed:
    // with /home/u/app as working directory the boxes lie in /home/u/app/data/temp.
    store.setDirectory(QDir::current().absoluteFilePath(QStringLiteral("data/temp")));
    store.registerDefaultAdapters();
    for (const QString& name : kBoxes) {
        const QString file = QDir(store.directory()).absoluteFilePath(name + QStringLiteral(".hive"));
        const QString unreadable = QStringLiteral("Die lokalen Daten von Pelvane in der Datei „") + file
                                   + QStringLiteral("“ konnten nicht geöffnet werden.");
        try {
            store.openBox(name);
        } catch (const BoxError& e) {
            // The boxes opened in earlier rounds are closed along with the failed one, before the
            // message box waits for the user. A failure at "dashboard" thus does not keep
            // "application" open meanwhile.
            store.closeAll();
            if (e.kind() == BoxError::Kind::Locked)
                return fail(QStringLiteral("Pelvane läuft bereits in einem anderen Fenster. Bitte schließen Sie "
                                           "das andere Pelvane, bevor Sie es erneut starten."),
                            e.message());
            return fail(unreadable, e.message());
        } catch (const std::exception& e) {
            store.closeAll();
            return fail(unreadable, QString::fromStdString(e.what()));
        }
    }
    return true;
}

bool AppStartup::run(const QStringList& arguments)
{
    // Catches what no step has turned into a message of its own, for example an exception from
    // shapeAndShowWindow(), which has no handler around it.
    try {
        return runSteps(arguments);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Pelvane konnte nicht gestartet werden."), QString::fromStdString(e.what()));
    } catch (...) {
        return fail(QStringLiteral("Pelvane konnte nicht gestartet werden."), QStringLiteral("unknown error"));
    }
}

bool AppStartup::runSteps(const QStringList& arguments)
{
    Platform::setRegistry(_registry);
    AppWindow::setMainWindow(_window);
    // The first frame draws icons: their font is unpacked meanwhile.
    Fonts::prepare();

    Fennorix& fennorix = Fennorix::instance();
    fennorix.parse(arguments);

    QString workDir;
    // The platform's directory is preferred; Qt's own location serves when there is no such
    // service or it returns an empty path.
    if (StandardPaths* paths = Platform::standardPaths())
        workDir = paths->applicationSupportDirectory();
    if (workDir.isEmpty())
        workDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath() also succeeds for a directory that already exists, so a second start passes here
    // just like the first.
    if (!QDir().mkpath(workDir) || !QDir::setCurrent(workDir))
        return fail(QStringLiteral("Der Arbeitsordner ") + workDir + QStringLiteral(" kann nicht angelegt werden."),
                    QStringLiteral("Cannot use the working directory ") + workDir);

    if (!openBoxes())
        return false;

    Box* application = BoxStore::instance().box(QStringLiteral("application"));
    try {
        // Written on every start, also without a positional argument: the invalid QVariant then
        // replaces the argument an earlier run left in the box.
        application->put(QStringLiteral("openArgument"), fennorix.positionalArguments.isEmpty()
                                                              ? QVariant()
                                                              : QVariant(fennorix.positionalArguments.first()));
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Die lokalen Daten von Pelvane konnten nicht geschrieben werden."),
                    QString::fromStdString(e.what()));
    }

    try {
        Config::initConfig();
    } catch (const ConfigError& e) {
        return fail(e.kind == ConfigError::Kind::Read
                        ? QStringLiteral("Die Konfigurationsdatei konnte nicht gelesen werden.")
                        : QStringLiteral("Die Konfigurationsdatei konnte nicht angelegt werden."),
                    QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Die Konfigurationsdatei konnte nicht gelesen werden."),
                    QString::fromStdString(e.what()));
    }

    try {
        initLogging();
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Die Protokolldatei konnte nicht angelegt werden."),
                    QString::fromStdString(e.what()));
    }

    Logger(QStringLiteral("STARTUP")).info(QStringLiteral("Starting Application"));
    shapeAndShowWindow();
    // The root screen: the server check, then the home or the no-server screen.
    _window->setCentralWidget(new Main());
    // Filling the font database takes longer than everything above; the
    // first frame needs no text, so it is done right after it (and at once
    // by whatever draws an icon earlier).
    AfterFirstFrame::run(_window, [] {
        // Caught here because this runs from a later event, when run() has returned and its
        // handlers no longer apply. The application goes on without the fonts.
        try {
            if (!Fonts::load())
                Logger(QStringLiteral("STARTUP")).warning(QStringLiteral("Not every packaged font could be loaded"));
        } catch (const std::exception& e) {
            Logger(QStringLiteral("STARTUP")).severe(QStringLiteral("Loading the fonts failed: ")
                                                     + QString::fromStdString(e.what()));
        }
    });
    return true;
}

void AppStartup::shapeAndShowWindow()
{
    // False when no state was ever stored, so a first start opens at its normal size.
    const bool maximized =
        BoxStore::application()->get(QStringLiteral("window_max"), false).toBool();

    WindowManager* wm = Platform::windowManager();
    // Without a window manager the window is left as it is and geometryKeeper() stays null, which
    // callers have to expect.
    if (!wm)
        return;
    wm->ensureInitialized();
    wm->setBackgroundColor(QColor(0, 0, 0, 0));
    wm->setAsFrameless();
    wm->setTitleBarStyle(QStringLiteral("hidden"), true);
    wm->setMinimumSize(QSize(1315, 720));
    // The keeper reads the stored position and size (or their defaults).
    _keeper = new WindowGeometryKeeper(wm, _window);
    // Set before show(), so that the window appears at its stored place instead of jumping there.
    wm->setBounds(QRectF(_keeper->lastOffset(), _keeper->lastSize()).toRect());

    Logger(QStringLiteral("STARTUP")).info(QStringLiteral("waiting to show..."));
    wm->show(false);
    if (maximized)
        wm->maximize();
}
